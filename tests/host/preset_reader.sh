#!/usr/bin/env bash
# The test host's --preset goes through the plug-in's own preset reader: the
# same preset in UTF-8, UTF-8 with a byte-order mark and UTF-16 LE and BE with
# a mark renders the same output; a lowercase root tag, nesting 30,000 deep,
# a processing instruction that text follows written with an overlong '<' in
# two, three and four bytes (which once hung the plug-in), and 50,000 levels
# written so (200 KB, which once overflowed its stack) are refused with an
# error, and nothing is rendered.
#
#   preset_reader.sh HOST BUNDLE PRESET.qvps WORK_FOLDER
set -euo pipefail
# Lengths in bytes, whatever the bytes.
export LC_ALL=C
host=$1 bundle=$2 preset=$3 work=$4
rm -rf "$work"
mkdir -p "$work"

cp "$preset" "$work/plain.qvps"
{ printf '\xef\xbb\xbf'; cat "$preset"; } >"$work/bom.qvps"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$preset"; } >"$work/utf16le.qvps"
{ printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$preset"; } >"$work/utf16be.qvps"
sed 's/Parameters/parameters/g' "$preset" >"$work/lowercase.qvps"
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<Parameters>'
    for _ in $(seq 30000); do printf '<a>'; done
    for _ in $(seq 30000); do printf '</a>'; done
    printf '</Parameters>\n'
} >"$work/deep.qvps"
for lt in $'\xc0\xbc' $'\xe0\x80\xbc' $'\xf0\x80\x80\xbc'; do
    printf '%s' "<Parameters>${lt}?x?>t</Parameters>" >"$work/overlong${#lt}.qvps"
done
[ "$(wc -c <"$work/overlong2.qvps")" -eq 32 ]
{
    printf '<Parameters>'
    for _ in $(seq 50000); do printf '\xc0\xbcb>'; done
    printf '</Parameters>'
} >"$work/overlong_deep.qvps"
[ "$(wc -c <"$work/overlong_deep.qvps")" -eq 200025 ]

render() {
    "$host" process "$bundle" --preset "$work/$1.qvps" --signal sine:440:-12 --seconds 0.25 --channels 2 \
        --output "$work/$1.wav"
}

failed=0
for name in plain bom utf16le utf16be; do
    if ! output=$(render "$name" 2>&1) || ! grep -q "^preset: loaded" <<<"$output"; then
        echo "FAIL $name: not loaded"$'\n'"$output"
        failed=1
    elif ! cmp -s "$work/plain.wav" "$work/$name.wav"; then
        echo "FAIL $name: renders differently from the plain preset"
        failed=1
    else
        echo "PASS $name loads alike"
    fi
done
# The preset did change the sound.
"$host" process "$bundle" --signal sine:440:-12 --seconds 0.25 --channels 2 --output "$work/none.wav" >/dev/null
if cmp -s "$work/plain.wav" "$work/none.wav"; then
    echo "FAIL the preset left the output as it was without it"
    failed=1
fi
for name in lowercase deep overlong2 overlong3 overlong4 overlong_deep; do
    if output=$(render "$name" 2>&1) || ! grep -q "refused the preset" <<<"$output" || [ -e "$work/$name.wav" ]; then
        echo "FAIL $name: not refused"$'\n'"$output"
        failed=1
    else
        echo "PASS $name refused"
    fi
done
exit $failed
