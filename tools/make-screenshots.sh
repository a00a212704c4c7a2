#!/usr/bin/env bash
# Pictures of the editor for the README, made by the test host under Xvfb from
# the Release build: 100 % with the second row closed, 150 % with it open,
# and the menus.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
host="$build/tools/host/quillmere-host_artefacts/Release/quillmere-host"
bundle="$build/source/processor/Quillmere_artefacts/Release/VST3/VRM-770 Quillmere.vst3"
mkdir -p docs

shoot() {
    xvfb-run -a -s "-screen 0 2560x1440x24" tests/run_isolated.sh "$host" snapshot "$bundle" "$@"
}
shoot --output docs/editor-100-closed.png --scale 100 --row2 closed --setting useOpenGL=0 --wait 2500
# The settings menu opened by a click on its button, a submenu open under the
# pointer: "Window Size" at 100 %, "Bounce Quality" at 150 %.
shoot --output docs/options-menu-100.png --scale 100 --row2 closed --setting useOpenGL=0 --wait 2500 \
    --click 1055,20 --hover 968,93
shoot --output docs/options-menu-150.png --scale 150 --row2 closed --setting useOpenGL=0 --wait 2500 \
    --click 1582,30 --hover 1450,511
# The preset menu opened by a click on the preset box, the "Factory" list at
# 100 % and the "Vocal" folder at 150 %.
shoot --output docs/preset-menu-100.png --scale 100 --row2 closed --setting useOpenGL=0 --wait 2500 \
    --click 268,20 --hover 268,119
shoot --output docs/preset-menu-150.png --scale 150 --row2 closed --setting useOpenGL=0 --wait 2500 \
    --click 402,30 --hover 402,232
shoot --output docs/editor-150-open.png --scale 150 --row2 open --setting useOpenGL=0 --wait 2500
# Help mode: the pointer rests on the clipper overlay (100 %) and on the EQ
# overlay (150 %) until the help box has faded in.
shoot --output docs/help-100-clip-overlay.png --scale 100 --row2 open --setting useOpenGL=0 --setting helpMode=1 \
    --pointer 915,665 --wait 2500
shoot --output docs/help-150-eq-overlay.png --scale 150 --row2 open --setting useOpenGL=0 --setting helpMode=1 \
    --pointer 692,998 --wait 2500
