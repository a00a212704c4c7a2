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
# The editor's fades and overlays advance per tick of its 33 ms timer, and
# --wait is wall-clock time: on a machine busy with other tests fewer ticks
# fit into it and the picture can catch a fade half-way. A picture that
# differs is taken once more with three more seconds of waiting; a moved or
# missing element differs both times.
"$host" snapshot "$bundle" --output "$actual" "$@"
if "$compare" "$actual" "$reference"; then
    exit 0
fi
echo "editor_snapshot: the picture differs; taking it again after a longer wait"
"$host" snapshot "$bundle" --output "$actual" "$@" --pause 3000
"$compare" "$actual" "$reference"
