#!/usr/bin/env bash
# Runs a command under a virtual X server of its own. The server takes its
# display number under its own lock (a server started for a number already
# held exits before it touches that display's sockets; the next number is then
# tried) and says through -displayfd when it accepts connections. So tests
# started in parallel never share a display or meet another test's server
# with the wrong cookie, as they can when xvfb-run -a guesses a free number
# for them.
# Usage: xvfb_run.sh [-s "server arguments"] command [arguments...]
set -u
server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = "-s" ]; then
    server_args=$2
    shift 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-xvfb.XXXXXX")
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# One cookie for the server (it takes every entry of its file) and, once the
# display is known, for the command.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"

# Start from a number of this process's own, so that parallel runs seldom
# try the same one.
display=
number=$((100 + $$ % 800))
for _ in $(seq 1 50); do
    : >"$dir/ready"
    # shellcheck disable=SC2086 # the server arguments are words
    Xvfb ":$number" -displayfd 3 -nolisten tcp -auth "$dir/server" $server_args 3>"$dir/ready" >"$dir/log" 2>&1 &
    pid=$!
    for _ in $(seq 1 600); do
        grep -q '^[0-9][0-9]*$' "$dir/ready" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if grep -q '^[0-9][0-9]*$' "$dir/ready" 2>/dev/null; then
        display=$number
        break
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    number=$((number + 1))
done
if [ -z "$display" ]; then
    echo "xvfb_run.sh: no virtual X server could be started" >&2
    cat "$dir/log" >&2
    exit 1
fi
xauth -q -f "$dir/client" add ":$display" . "$cookie"

DISPLAY=":$display" XAUTHORITY="$dir/client" "$@"
