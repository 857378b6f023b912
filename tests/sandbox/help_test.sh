#!/usr/bin/env bash
# sandbox/sandbox --help as a new user asks it: it answers on stdout, names every verb the script runs
# and every option it reads, and a mistaken verb or option is named with the usage (exit status 2).
# Usage: help_test.sh SANDBOX_SCRIPT
set -u
script=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for ask in --help -h help; do
  help=$("$script" "$ask" 2>/dev/null); status=$?
  [ $status -eq 0 ] || fail "$ask exited $status"
  [ -n "$help" ] || fail "$ask printed nothing on stdout"
done
# What the script itself dispatches and parses, read off its case arms.
verbs=$(sed -n '/^case "\$verb" in/,/^esac/p' "$script" | grep -oE '^  [a-z][a-z-]*\)' | tr -d ' )')
options=$(grep -oE '^    --[a-z][a-z-]*\)' "$script" | tr -d ' )')
[ -n "$verbs" ] && [ -n "$options" ] || fail "no verbs or options found in $script"
for word in $verbs $options; do
  grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$help" || fail "--help does not name $word"
done

for wrong in frobnicate "start --frobnicate"; do
  # shellcheck disable=SC2086
  err=$("$script" $wrong 2>&1 >/dev/null); status=$?
  [ $status -eq 2 ] || fail "$wrong exited $status, not 2"
  grep -q 'frobnicate' <<<"$err" || fail "$wrong: not named in: $err"
  grep -q '^Usage:' <<<"$err" || fail "$wrong: no usage in: $err"
done

[ $failures -eq 0 ] && echo "sandbox help: all passed"
exit $((failures > 0))
