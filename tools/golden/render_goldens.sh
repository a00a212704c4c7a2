#!/usr/bin/env bash
# Golden renders of a build tree: every model mode, factor, precision and a set
# of non-default settings, rendered by that tree's quillmere_golden program.
#
#   render_goldens.sh record BUILD_DIR        rewrite tests/data/golden_renders.txt
#                                             from BUILD_DIR (on every engine path
#                                             this machine runs)
#   render_goldens.sh check BUILD_DIR         compare BUILD_DIR's renders with it
#   render_goldens.sh compare BUILD_A BUILD_B dump both trees' renders and report
#                                             each case that differs and by how much
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
manifest="$here/tests/data/golden_renders.txt"
command=${1:-}
program() { echo "$1/tests/quillmere_golden"; }

case "$command" in
    record)
        "$(program "$2")" record "$manifest" ;;
    check)
        "$(program "$2")" check "$manifest" ;;
    compare)
        work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-golden.XXXXXX")
        trap 'rm -rf "$work"' EXIT
        mkdir "$work/a" "$work/b"
        "$(program "$2")" dump "$work/a" >/dev/null
        "$(program "$3")" dump "$work/b" >/dev/null
        "$(program "$2")" compare "$work/a" "$work/b" ;;
    *)
        sed -n '2,11p' "$0" >&2
        exit 2 ;;
esac
