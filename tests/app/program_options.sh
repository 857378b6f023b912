#!/usr/bin/env bash
# keelwick's own options as a user types them: --help lists every option, and a mistyped one is named
# and refused with the usage, whether or not a display is there; keelwick-check words it alike.
# Usage: program_options.sh KEELWICK KEELWICK_CHECK
set -u
program=$1
check_program=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help); status=$?
[ $status -eq 0 ] || fail "--help exited $status"
for option in "--help" "-h," "--version" "-style" "-platform"; do
  grep -qF -- "$option" <<<"$help" || fail "--help does not list $option"
done

refuse() {  # refuse TEXT-IN-MESSAGE ENV... -- ARGS...
  local want=$1; shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done; shift
  local out err status
  err=$(env "${envs[@]}" "$program" "$@" 2>&1 >/dev/null); status=$?
  out=$(env "${envs[@]}" "$program" "$@" 2>/dev/null)
  [ $status -eq 2 ] || fail "$* (${envs[*]}) exited $status, not 2"
  grep -qF -- "$want" <<<"$err" || fail "$* (${envs[*]}): no \"$want\" in: $err"
  grep -qF -- "Usage: keelwick" <<<"$err" || fail "$* (${envs[*]}): no usage in: $err"
  [ -z "$out" ] || fail "$* (${envs[*]}) wrote to stdout: $out"
}
no_display=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
with_display=(QT_QPA_PLATFORM=offscreen)
refuse "unknown option --bogus" "${no_display[@]}" -- --bogus
refuse "unknown option --bogus" "${with_display[@]}" -- --bogus
refuse "unknown option -x" "${with_display[@]}" -- -style Fusion -x
refuse "unknown option -style (without its value)" "${with_display[@]}" -- -style
refuse "unknown option profile.ini" "${no_display[@]}" -- profile.ini

# A display that is named but cannot be opened: one line that names it, the command-line tool for
# headless work, and status 2, not the window system's abort.
err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:59999 "$program" 2>&1 >/dev/null); status=$?
[ $status -eq 2 ] || fail "a stale DISPLAY exited $status, not 2"
[ "$(head -n1 <<<"$err")" = "keelwick: cannot open the display :59999" ] || fail "a stale DISPLAY says: $err"
grep -qF "keelwick-check" <<<"$err" || fail "a stale DISPLAY does not name keelwick-check: $err"
grep -qi "reinstall" <<<"$err" && fail "a stale DISPLAY still advises a reinstall: $err"

# Qt's own options pass on to Qt.
version=$(env -u DISPLAY "$program" -style Fusion -reverse --version); status=$?
[ $status -eq 0 ] && [[ $version == keelwick\ * ]] || fail "-style Fusion -reverse --version: $status $version"

# One wording in both programs: the name and the option, the usage, and where every option is described.
for p in "$program" "$check_program"; do
  name=$(basename "$p")
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=/nonexistent "$p" --bogus 2>&1 >/dev/null); status=$?
  [ $status -eq 2 ] || fail "$name --bogus exited $status, not 2"
  [ "$(head -n 1 <<<"$err")" = "$name: unknown option --bogus" ] || fail "$name --bogus began: $(head -n 1 <<<"$err")"
  [ "$(sed -n 2p <<<"$err")" = "Usage: $name $(sed -n 2p <<<"$err" | cut -d' ' -f3-)" ] || fail "$name --bogus: no usage in: $err"
  [ "$(tail -n 1 <<<"$err")" = "Try $name --help for every option." ] || fail "$name --bogus ended: $(tail -n 1 <<<"$err")"
done

[ $failures -eq 0 ] && echo "program options: all passed"
exit $((failures > 0))
