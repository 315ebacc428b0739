#!/usr/bin/env bash
# The asset scheme in the real shell, against a loopback asset origin started here.
# Usage: shell_assets.sh KORVATH_BINARY FAKE_ORIGIN_BINARY
set -u
bin=$1
server=$2
fail=0
with_xvfb=$(dirname "$0")/../with_xvfb.sh
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

work=$(mktemp -d)
requests=$work/requests.log
touch "$requests"
exec 3< <("$server" "$requests")
server_pid=$!
trap 'kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT
read -r origin <&3
data=$work/data
config=$work/config
blobs=$data/com.korvath.game/assetstore/blobs
run() { XDG_DATA_HOME=$data XDG_CONFIG_HOME=$config KORVATH_ASSET_ORIGIN=$origin "$bin" "$@"; }
requests_seen() { wc -l < "$requests" | tr -d ' '; }

# A miss: fetched with the right address and user agent, stored, then served from the store.
got=$(run --fetch-asset /assets/ui/logo.png 'v=0123456789&e=120' 2>/dev/null)
expected="200 OK
Content-Type: image/png
Access-Control-Allow-Origin: *
Accept-Ranges: none
X-Asset-Source: upstream
Access-Control-Expose-Headers: X-Asset-Source
X-Content-Type-Options: nosniff
body: $(printf 'asset /assets/ui/logo.png?v=0123456789&e=120' | wc -c) bytes"
check "miss: status, headers in order, body length" "$expected" "$got"
check "miss: one request with address and agent" "/assets/ui/logo.png?v=0123456789&e=120 Korvath/0.2.8" "$(cat "$requests")"
check "miss: stored under its key" "asset /assets/ui/logo.png?v=0123456789&e=120" "$(cat "$blobs/01/0123456789" 2>/dev/null)"
got=$(run --fetch-asset /assets/ui/logo.png 'v=0123456789&e=120' 2>/dev/null | grep '^X-Asset-Source')
check "hit: served from the store" "X-Asset-Source: store" "$got"
check "hit: no further request" 1 "$(requests_seen)"

got=$(run --fetch-asset /assets/%2e%2e/secret.png 'v=0123456789' 2>/dev/null); rc=$?
check "climbing path refused without headers" "1 403 Forbidden
body: 0 bytes" "$rc $got"
err=$(run --fetch-asset /missing/a.png 'v=cccccccccc' 2>&1 >/dev/null)
check "origin 404 logged" "[assetstore] upstream 404 Not Found for $origin/missing/a.png?v=cccccccccc" "$err"

# The service origin from the configuration file stands in for an unset asset origin.
mkdir -p "$config/com.korvath.game"
printf '{"serviceOrigin": "%s/"}' "$origin" > "$config/com.korvath.game/settings.json"
got=$(XDG_DATA_HOME=$data XDG_CONFIG_HOME=$config "$bin" --fetch-asset /assets/from-settings.png 'e=1' 2>/dev/null | head -1)
check "asset origin defaults to the configured service origin" "200 OK" "$got"

# Prefetch from the command line waits for the run and prints its final progress.
got=$(run --invoke asset_prefetch_start \
  '{"entries": [["assets/ui/logo.png", "0123456789", 7], ["assets/a b.png", "aaaaaaaaaa", 11], ["missing/x.png", "bbbbbbbbbb", 13]], "head": 2, "lanes": 0}' 2>/dev/null)
check "prefetch final progress" \
  '{"running":false,"total":3,"done":3,"failed":1,"bytes":'$(printf 'asset /assets/a%%20b.png?v=aaaaaaaaaa' | wc -c)',"bytesTotal":31,"bytesDone":31,"head":2,"headDone":2}' "$got"
check "prefetch stored the new blob" yes "$([ -f "$blobs/aa/aaaaaaaaaa" ] && echo yes)"

# The page's own check in the window: a stored probe, a probe fetched then served from the store,
# and refused addresses.
mkdir -p "$blobs/5e"
printf '{"probe":true}' > "$blobs/5e/5e1f7e5700"
report=$(XDG_DATA_HOME=$data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$config KORVATH_ASSET_ORIGIN=$origin \
  "$with_xvfb" "$bin" --self-test=assets 2>/dev/null); rc=$?
echo "self-test report: $report"
check "page check passes" 0 "$rc"
for want in '"stored":{"bytes":14,"contentType":"application/json","source":"store","status":200}' \
            '"fetched":{"bytes":' '"source":"upstream","status":200}' \
            '"fetchedAgain":{"bytes":' ; do
  check "page check reports $want" yes "$([[ $report == *"$want"* ]] && echo yes)"
done
check "page fetched from the origin once, with the name encoded" 1 \
  "$(grep -c '^/assets/selftest/fetched%20probe.json?v=5e1f7e5701&e=1 ' "$requests")"
check "refused addresses never reached the origin" 0 "$(grep -c -e secret -e evil "$requests")"

[ $fail -eq 0 ] && echo "shell assets: passed" || echo "shell assets: FAILED"
exit $fail
