#!/usr/bin/env bash
# keelwick-check.exe under Wine against the sandbox's gateway on loopback, each case beside the Linux
# program with the same arguments: stdout, stderr and the exit status must be the same, byte for byte.
# Then what only Windows has: a profile under %APPDATA%, and one whose password Linux protected.
# Usage: wine_e2e.sh LINUX_PROGRAM WINDOWS_PROGRAM WINE; the sandbox's variables (KEELWICK_SANDBOX_*) set.
set -uo pipefail

linux=$1 windows=$2 wine=$3
: "${KEELWICK_SANDBOX_HOST:?start the sandbox and source its env file}"
work=$(mktemp -d "${TMPDIR:-/tmp}/keelwick-wine-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
# A Wine prefix of the run's own, so that no user's prefix is touched or needed.
export WINEPREFIX=${KEELWICK_WINEPREFIX:-$work/prefix}
export KEELWICK_PASSWORD=$KEELWICK_SANDBOX_PASSWORD
# The prefix is made before the first case, whose stderr would otherwise hold Wine's words about it.
"$wine" wineboot.exe --init >/dev/null 2>&1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

connection=(--host "$KEELWICK_SANDBOX_HOST" --user "$KEELWICK_SANDBOX_USER" --database "$KEELWICK_SANDBOX_DATABASE")
# name|arguments after the connection (one word per field, split on blanks)|password (empty: the sandbox's)
cases=(
  "check|--from orders.customer_id --to customers.id|"
  "check as CSV with more columns|--from orders.customer_id --to customers.id --format csv --columns orders.id|"
  "count|--count --from orders.customer_id --to customers.id|"
  "scan|--scan --from orders.customer_id|"
  "all|--all --scan|"
  "all as JSON|--all --scan --format json|"
  "unknown table|--count --from orders.customer_id --to nosuch.id|"
  "a name outside ASCII (UTF-8 as the code page)|--count --from orders.customer_id --to tëst.id|"
  "refused login (HTTP 401)|--count --from orders.customer_id --to customers.id|wrong-password"
  "usage mistake|--count --from orders.customer_id --to customers.id --columns orders.id|"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name words password <<<"$entry"
  read -r -a args <<<"$words"
  pass=${password:-$KEELWICK_SANDBOX_PASSWORD}
  before=$failures
  KEELWICK_PASSWORD=$pass "$linux" "${connection[@]}" "${args[@]}" >"$work/linux.out" 2>"$work/linux.err"
  linux_status=$?
  KEELWICK_PASSWORD=$pass "$wine" "$windows" "${connection[@]}" "${args[@]}" >"$work/windows.out" 2>"$work/windows.err"
  windows_status=$?
  if [[ $linux_status != "$windows_status" ]]; then
    fail "$name: exit status $windows_status on Windows, $linux_status on Linux"
  fi
  for stream in out err; do
    if ! cmp -s "$work/linux.$stream" "$work/windows.$stream"; then
      fail "$name: std$stream differs (Linux first, then Windows):"
      diff <(od -c "$work/linux.$stream") <(od -c "$work/windows.$stream") | head -20
    fi
  done
  if [[ ! -s "$work/linux.out" && ! -s "$work/linux.err" ]]; then
    fail "$name: the Linux program printed nothing, so the comparison proves nothing"
  fi
  ((failures == before)) && echo "ok: $name (exit $linux_status, $(wc -c <"$work/linux.out") bytes out, $(wc -c <"$work/linux.err") bytes err)"
done

# The profile where Windows keeps it: %APPDATA%\Keelwick\Keelwick.INI, CRLF lines, keys in any case.
appdata_unix=$work/appdata
mkdir -p "$appdata_unix/Keelwick"
printf '[connection]\r\nhost=%s\r\nUSER=%s\r\nDatabase=%s\r\n' "$KEELWICK_SANDBOX_HOST" \
  "$KEELWICK_SANDBOX_USER" "$KEELWICK_SANDBOX_DATABASE" >"$appdata_unix/Keelwick/Keelwick.INI"
appdata_windows="Z:${appdata_unix//\//\\}"
WINEDEBUG=-all "$wine" cmd /c "set APPDATA=$appdata_windows&& $(printf '%q' "$windows" | sed 's|/|\\|g; s|^|Z:|') --count --from orders.customer_id --to customers.id" \
  >"$work/profile.out" 2>"$work/profile.err"
status=$?
if [[ $status != 1 || $(tr -d '\r' <"$work/profile.out") != 5 ]]; then
  fail "profile under %APPDATA%: exit $status, out: $(cat "$work/profile.out") err: $(cat "$work/profile.err")"
else
  echo "ok: profile under %APPDATA%"
fi

# A password that Linux protected (its prefix, its key file elsewhere) is a clear message on Windows, and
# nothing is sent with it.
printf '[Connection]\r\nHost=%s\r\nUser=%s\r\nPassword=kwk1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\nDatabase=%s\r\n' \
  "$KEELWICK_SANDBOX_HOST" "$KEELWICK_SANDBOX_USER" "$KEELWICK_SANDBOX_DATABASE" >"$work/linux-profile.INI"
env -u KEELWICK_PASSWORD "$wine" "$windows" --profile "$work/linux-profile.INI" --count \
  --from orders.customer_id --to customers.id >"$work/cross.out" 2>"$work/cross.err"
status=$?
if [[ $status != 2 ]] || ! grep -q "saved by Keelwick on Linux or macOS" "$work/cross.err"; then
  fail "a Linux-protected password on Windows: exit $status, err: $(cat "$work/cross.err")"
else
  echo "ok: a Linux-protected password on Windows: $(cat "$work/cross.err")"
fi

# A CA file is refused on Windows, before anything is sent, with the way to trust the CA instead.
printf 'not used\n' >"$work/ca.pem"
"$wine" "$windows" --host https://127.0.0.1:9 --user u --database d --count --from orders.customer_id \
  --to customers.id --cacert "$work/ca.pem" >"$work/ca.out" 2>"$work/ca.err"
status=$?
if [[ $status != 2 ]] || ! grep -q "certutil -user -addstore Root" "$work/ca.err"; then
  fail "--cacert on Windows: exit $status, err: $(cat "$work/ca.err")"
else
  echo "ok: --cacert on Windows: $(cat "$work/ca.err")"
fi

# Nothing listening: the same exit status and the same advice on the first line; the line after it is each
# HTTP library's own words.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$linux" --host "127.0.0.1:$port" --user u --database d --count --from a.b --to c.d >/dev/null 2>"$work/linux.err"
linux_status=$?
"$wine" "$windows" --host "127.0.0.1:$port" --user u --database d --count --from a.b --to c.d >/dev/null \
  2>"$work/windows.err"
windows_status=$?
if [[ $linux_status != "$windows_status" || $(head -n 1 "$work/linux.err") != $(head -n 1 "$work/windows.err") ]]; then
  fail "nothing listening: exit $windows_status on Windows, $linux_status on Linux; $(cat "$work/windows.err")"
else
  echo "ok: nothing listening (exit $linux_status); Linux: $(head -c 300 "$work/linux.err")"
  echo "    Windows: $(head -c 300 "$work/windows.err")"
fi

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all cases the same on Windows (Wine) as on Linux"
