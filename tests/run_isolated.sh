#!/usr/bin/env bash
# Runs one test program with HOME in a fresh temporary folder (removed after)
# and the network out of reach, so no test touches the real home folder or a
# server. Inside the private network namespace only the loopback interface
# exists; it is brought up for the tests that start a server of their own.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export QUILLMERE_TEST=1 QUILLMERE_NO_NETWORK=1 QUILLMERE_NO_UPDATE_CHECK=1
if command -v unshare >/dev/null 2>&1 && unshare --net --map-root-user true 2>/dev/null; then
    unshare --net --map-root-user sh -c 'ip link set lo up 2>/dev/null; exec "$@"' sh "$@"
else
    "$@"
fi
