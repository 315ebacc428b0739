#!/usr/bin/env bash
# Smoke test of the real shell: the command line against a fresh store, Setup's failure path,
# and the window under Xvfb running the start page's self-test with a screenshot.
# Usage: smoke.sh KORVATH_BINARY OUTPUT_DIR
set -u
bin=$1
out=$2
mkdir -p "$out"
fail=0
with_xvfb=$(dirname "$0")/../with_xvfb.sh
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# The command line for people: usage, version, and the names an unknown command could have meant.
identity=$(dirname "$0")/../../shell/identity.json
field() { sed -n "s/.*\"$1\": *\"\([^\"]*\)\".*/\1/p" "$identity"; }
usage=$("$bin" --help); rc=$?
check "--help exits 0" 0 "$rc"
check "--help starts with the usage line" "Usage: korvath [OPTION]..." "$(head -n1 <<<"$usage")"
for opt in --help --version --invoke --fetch-asset --self-test --self-test-timeout --screenshot asset_prefetch_progress; do
  check "--help names $opt" yes "$(grep -q -- "$opt" <<<"$usage" && echo yes)"
done
got=$("$bin" --version); rc=$?
check "--version" "0 $(field productName) $(field version) ($(field buildTag))" "$rc $got"
err=$("$bin" --frobnicate 2>&1 >/dev/null); rc=$?
check "unknown option exits 2 and points to --help" "2 yes" "$rc $(grep -q -- '--frobnicate.*--help' <<<"$err" && echo yes)"
err=$(XDG_DATA_HOME=$data "$bin" --invoke asset_stats '{}' 2>&1 >/dev/null); rc=$?
check "unknown command fails" 1 "$rc"
check "unknown command lists the known ones" \
  'unknown command "asset_stats" (known commands: asset_gc, asset_store_stats, asset_prefetch_start, asset_prefetch_stop, asset_prefetch_progress)' "$err"

got=$(XDG_DATA_HOME=$data "$bin" --invoke asset_store_stats '{}')
check "stats on an empty store" "{\"root\":\"$data/com.korvath.game/assetstore\",\"blobs\":0,\"bytes\":0}" "$got"
check "blob directory created" yes "$([ -d "$data/com.korvath.game/assetstore/blobs" ] && echo yes)"

blobs=$data/com.korvath.game/assetstore/blobs/ab
mkdir -p "$blobs"
printf 12345 > "$blobs/ab00000001"
printf 1234567 > "$blobs/ab00000002"

# Setup removes temporaries whose writer is gone (4294967295 is no process id), keeps those of a
# running process (this script), and the stats count only blobs.
printf 123 > "$blobs/ab00000003.part4294967295-7"
printf 4567 > "$blobs/ab00000004.part$$-1"
printf hello > "$blobs/readme.txt"
check "stats count only blobs" "{\"root\":\"$data/com.korvath.game/assetstore\",\"blobs\":2,\"bytes\":12}" \
  "$(XDG_DATA_HOME=$data "$bin" --invoke asset_store_stats '{}' 2>/dev/null)"
check "setup removed the dead writer's temporary" no "$([ -e "$blobs/ab00000003.part4294967295-7" ] && echo yes || echo no)"
check "setup kept the running writer's temporary" yes "$([ -e "$blobs/ab00000004.part$$-1" ] && echo yes || echo no)"
rm -f "$blobs/ab00000004.part$$-1" "$blobs/readme.txt"
err=$(XDG_DATA_HOME=$data "$bin" --invoke asset_gc '{}' 2>&1 >/dev/null); rc=$?
check "gc without keep fails" 1 "$rc"
check "gc without keep names command and key" yes "$([[ $err == *asset_gc* && $err == *keep* ]] && echo yes)"
check "gc without keep deletes nothing" yes "$([ -f "$blobs/ab00000001" ] && [ -f "$blobs/ab00000002" ] && echo yes)"
check "gc with an empty keep list" "[2,12]" "$(XDG_DATA_HOME=$data "$bin" --invoke asset_gc '{"keep": []}')"

notdir=$(mktemp)
err=$(XDG_DATA_HOME=$notdir "$with_xvfb" "$bin" 2>&1 >/dev/null); rc=$?
check "setup failure exits non-zero" yes "$([ $rc -ne 0 ] && echo yes)"
check "setup failure message" yes "$(grep -q '^Failed to setup app: ' <<<"$err" && echo yes)"
err=$(XDG_DATA_HOME=$notdir "$bin" --invoke asset_store_stats '{}' 2>&1 >/dev/null); rc=$?
check "setup failure without a window" "1 Failed to setup app: " "$rc ${err:0:21}"
rm -f "$notdir"

# The window: two launches (local storage must survive the restart), then a screenshot.
shot=$out/start-page.png
rm -f "$shot"
report=$(XDG_DATA_HOME=$data XDG_CACHE_HOME=$data/cache "$with_xvfb" \
  "$bin" --self-test --screenshot="$shot"); rc=$?
echo "self-test report: $report"
check "self-test passes" 0 "$rc"
size=$( [ -f "$shot" ] && od -An -tu1 -j16 -N8 "$shot" | awk '{print $3*256+$4 "x" $7*256+$8}')
check "screenshot of the start page" "1280x720" "$size"

[ $fail -eq 0 ] && echo "shell smoke: passed" || echo "shell smoke: FAILED"
exit $fail
