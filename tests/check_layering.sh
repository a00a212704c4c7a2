#!/usr/bin/env bash
# The signal chain, the plain DSP, the model engine and the parameter table sit
# below the processor and the editor: none of them may include from those two.
set -euo pipefail
root=${1:?usage: check_layering.sh SOURCE_DIR}
if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](processor|editor)/' \
        "$root/chain" "$root/dsp" "$root/engine" "$root/params"; then
    echo "an include above reaches up into processor/ or editor/" >&2
    exit 1
fi
echo "layering: no include of processor/ or editor/ below them"
