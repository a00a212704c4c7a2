#!/usr/bin/env bash
# The test host's --load-state takes a state that --save-state wrote, and
# refuses anything else before the plug-in loads, saying why: a file that is
# no binary XML, the plug-in's own state (not a host's), and XML that the
# framework's reader never finishes (a processing instruction that text
# follows, which once hung the host), the same written with an overlong '<'
# in two, three and four bytes, and 50,000 levels written so (200 KB, which
# once overflowed the reader's stack).
#
#   state_reader.sh HOST BUNDLE WORK_FOLDER
set -euo pipefail
# Lengths in bytes, whatever the bytes.
export LC_ALL=C
host=$1 bundle=$2 work=$3
rm -rf "$work"
mkdir -p "$work"

# The framework's binary XML: "VC2!", the text's 32-bit little-endian length,
# the text, a zero.
binary_xml() {
    local text=$1 length
    length=$(printf '%08x' "${#text}")
    printf 'VC2!'
    printf "\\x${length:6:2}\\x${length:4:2}\\x${length:2:2}\\x${length:0:2}"
    printf '%s\0' "$text"
}

run() {
    "$host" process "$bundle" --load-state "$1" --signal sine:440:-12 --seconds 0.05 --channels 2
}

failed=0
"$host" process "$bundle" --seconds 0.05 --save-state "$work/saved.state" >/dev/null
if ! output=$(run "$work/saved.state" 2>&1) || ! grep -q "^state: loaded" <<<"$output"; then
    echo "FAIL a state saved by --save-state: not loaded"$'\n'"$output"
    failed=1
else
    echo "PASS a state saved by --save-state loads"
fi

binary_xml '<Parameters><?x?>t</Parameters>' >"$work/instruction.state"
binary_xml '<?xml version="1.0" encoding="UTF-8"?> <Parameters editorScale="140"/>' >"$work/own.state"
printf '<VST3PluginState/>\n' >"$work/text.state"
[ "$(wc -c <"$work/instruction.state")" -eq 40 ]
overlong_reason="not valid UTF-8: an overlong form"
for lt in $'\xc0\xbc' $'\xe0\x80\xbc' $'\xf0\x80\x80\xbc'; do
    binary_xml "<Parameters>${lt}?x?>t</Parameters>" >"$work/overlong${#lt}.state"
done
[ "$(wc -c <"$work/overlong2.state")" -eq 41 ]
binary_xml "<Parameters>$(for _ in $(seq 50000); do printf '\xc0\xbcb>'; done)</Parameters>" >"$work/deep.state"
[ "$(wc -c <"$work/deep.state")" -eq 200034 ]

for case in "instruction:processing instruction inside an element" \
            "overlong2:$overlong_reason" "overlong3:$overlong_reason" "overlong4:$overlong_reason" \
            "deep:$overlong_reason" \
            "own:root element is <Parameters>, not <VST3PluginState>" \
            "text:not the framework's binary XML"; do
    name=${case%%:*} reason=${case#*:}
    if output=$(run "$work/$name.state" 2>&1) || ! grep -qF "$reason" <<<"$output" \
        || grep -q "^plug-in:" <<<"$output"; then
        echo "FAIL $name: not refused before loading, with \"$reason\""$'\n'"$output"
        failed=1
    else
        echo "PASS $name refused: $reason"
    fi
done
exit $failed
