#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need.
# Runs as root; does nothing when everything is already there.
# tools/install-deps.sh --models adds what tools/models needs.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source nlohmann-json3-dev libeigen3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxtst-dev libgl-dev
    libcurl4-openssl-dev
    xvfb xauth libgl1-mesa-dri libglx-mesa0 binutils python3 util-linux iproute2 openssl
    fonts-dejavu-core
)
# The model tools (tools/models) only, with --models: CI never trains.
if [[ "${1:-}" == "--models" ]]; then
    packages+=(python3-numpy python3-scipy python3-torch libopenblas0-pthread)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
