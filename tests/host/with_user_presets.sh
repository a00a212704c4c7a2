#!/usr/bin/env bash
# Puts copies of a preset file into the user preset folder under names given
# relative to it (sub-folders are made), then runs the command. Run it with
# HOME in a temporary folder (tests/run_isolated.sh): the folder is the one
# the plug-in reads, $XDG_CONFIG_HOME/Quorvane/VRM-770/Presets.
#
#   with_user_presets.sh PRESET.qvps NAME.qvps [NAME.qvps...] -- command [arguments...]
set -euo pipefail
source=$1
shift
folder="${XDG_CONFIG_HOME:-$HOME/.config}/Quorvane/VRM-770/Presets"
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in
        /* | *..*) echo "with_user_presets.sh: preset names stay inside the folder: $1" >&2; exit 2 ;;
    esac
    mkdir -p "$(dirname "$folder/$1")"
    cp "$source" "$folder/$1"
    shift
done
[ "$#" -gt 0 ] && shift
exec "$@"
