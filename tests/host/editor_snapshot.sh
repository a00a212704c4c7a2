#!/usr/bin/env bash
# One picture test of the editor: the test host opens the editor in a window
# (run this under xvfb-run), writes its picture, and the picture is compared
# with a committed reference.
#
#   editor_snapshot.sh HOST BUNDLE COMPARE REFERENCE.png ACTUAL.png [snapshot options]
#
# QUILLMERE_UPDATE_REFERENCES=1 rewrites the reference instead of comparing.
set -euo pipefail
host=$1 bundle=$2 compare=$3 reference=$4 actual=$5
shift 5
"$host" snapshot "$bundle" --output "$actual" "$@"
"$compare" "$actual" "$reference"
