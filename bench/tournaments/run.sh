#!/bin/sh
# Runs the tournament series of this folder with korvath-sim and prints each one's lines, tables
# and timing (the figures of bench/README.md).
# Usage: bench/tournaments/run.sh KORVATH_SIM [SERIES...]   (default: every *.json here; extra
# options for korvath-sim tournament go in TOURNAMENT_OPTIONS, e.g. "--jobs 3")
set -e
sim=$1
[ -n "$sim" ] || { echo "usage: run.sh KORVATH_SIM [SERIES...]" >&2; exit 2; }
shift
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here"/*.json
for series in "$@"; do
  echo "== $(basename "$series" .json)"
  # shellcheck disable=SC2086
  "$sim" tournament "$series" --timing $TOURNAMENT_OPTIONS
done
