#!/usr/bin/env bash
# Runs a command with a data folder and a cache folder of its own, both emptied first: what an
# earlier run of a window check stored, or half wrote when it was stopped, never reaches the next
# run, and no two checks share the web view's storage or cache (the per-user cache folder would
# otherwise be one for every check and every build on the machine).
# Usage: fresh_home.sh DIR COMMAND [ARGS...]   (DIR/data and DIR/cache are made afresh)
set -u
[ $# -gt 1 ] || { echo "usage: fresh_home.sh DIR COMMAND [ARGS...]" >&2; exit 2; }
home=$1
shift
rm -rf "$home"
mkdir -p "$home/data" "$home/cache" || exit 1
XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache exec "$@"
