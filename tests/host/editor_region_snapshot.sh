#!/usr/bin/env bash
# One picture test of a part of the editor: the test host opens the editor in
# a window (run this under xvfb-run) and writes its picture, the rectangle
# X Y WIDTH HEIGHT is cut out of it and compared with a committed reference.
#
#   editor_region_snapshot.sh HOST BUNDLE CROP COMPARE REFERENCE.png ACTUAL.png X Y WIDTH HEIGHT [snapshot options]
#
# QUILLMERE_UPDATE_REFERENCES=1 rewrites the reference instead of comparing.
set -euo pipefail
host=$1 bundle=$2 crop=$3 compare=$4 reference=$5 actual=$6 x=$7 y=$8 width=$9 height=${10}
shift 10
whole="${actual%.png}.whole.png"
"$host" snapshot "$bundle" --output "$whole" "$@"
"$crop" "$whole" "$actual" "$x" "$y" "$width" "$height"
"$compare" "$actual" "$reference"
