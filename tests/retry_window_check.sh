#!/usr/bin/env bash
# Runs a window check and, when its report does not say it passed, once more: the web view
# under a virtual X server now and then stalls a page for good on a loaded machine. Both
# reports are printed, the first on standard error, so a retried failure stays visible.
# Usage: retry_window_check.sh COMMAND [ARGS...]
set -u
out=$("$@" 2>&1); rc=$?
if [ $rc -eq 0 ] && [[ $out == *'"passed":true'* ]]; then
  printf '%s\n' "$out"
  exit 0
fi
printf 'first attempt (exit %s), run again:\n%s\n' "$rc" "$out" >&2
exec "$@"
