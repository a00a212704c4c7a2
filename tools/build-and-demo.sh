#!/usr/bin/env bash
# Installs what is needed, builds the Release plug-in, installs the bundle in
# ~/.vst3 and renders a demo signal through the installed bundle.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what is installed and run here; the tests and benchmarks are
# tools/run-tests.sh's to build.
cmake --build "$build" --parallel "$(nproc)" --target Quillmere_VST3 quillmere-host

bundle_name="VRM-770 Quillmere.vst3"
built="$build/source/processor/Quillmere_artefacts/Release/VST3/$bundle_name"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/$bundle_name"
cp -r "$built" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/$bundle_name"

"$build/tools/host/quillmere-host_artefacts/Release/quillmere-host" process "$HOME/.vst3/$bundle_name" \
    --signal sine:1000:-12 --seconds 10 --rate 48000 --block 512 --channels 2 --double
