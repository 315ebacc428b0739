#!/usr/bin/env bash
# Runs a command against a virtual X server of its own and exits with the command's status.
# The server chooses a free display itself (-displayfd), so window tests started at the same
# moment, by one test run or by several, never race for a display number. It never resets:
# a program that relaunches itself (the shell's own check does) finds the display still there
# after its first client has gone.
# Usage: with_xvfb.sh [-s "SERVER ARGS"] COMMAND [ARGS...]   (default screen 1280x800x24)
set -u
server_args="-screen 0 1280x800x24"
if [ "${1:-}" = "-s" ]; then server_args=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: with_xvfb.sh [-s ARGS] COMMAND [ARGS...]" >&2; exit 2; }

dir=$(mktemp -d) || exit 1
# shellcheck disable=SC2086  # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp -noreset $server_args 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

# The server writes its display number once it accepts connections.
for _ in $(seq 600); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
display=$(head -n1 "$dir/display" 2>/dev/null)
if [ -z "$display" ]; then
  echo "with_xvfb: the virtual X server did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
