#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked into a scratch root, both programs there run, it holds
# what `cmake --install` promises, its dependencies were read off the binaries, and lintian finds no error.
# Usage: check_package.sh PACKAGE_DIR SOURCE_DIR
set -u
package_dir=$1
source_dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

debs=("$package_dir"/keelwick_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single package in $package_dir"; exit 1; }
deb=${debs[0]}
root=$(mktemp -d "${TMPDIR:-/tmp}/keelwick-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

for program in keelwick keelwick-check; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version 2>&1)
  [[ $out =~ ^$program\ [0-9]+(\.[0-9]+)+$ ]] || fail "$program --version printed: $out"
  [ -s "$root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
for file in usr/share/applications/keelwick.desktop usr/share/icons/hicolor/48x48/apps/keelwick.png \
            usr/share/doc/keelwick/copyright; do
  [ -s "$root/$file" ] || fail "the package lacks $file"
done
# The user documentation: the README, every page of docs/ and the gateway's README, and no relative link
# of them that leads to nothing in the package.
for page in README.md "$source_dir"/docs/*.md "$source_dir"/docs/*.png webgateway/README.md; do
  page=${page#"$source_dir"/}
  [ -s "$root/usr/share/doc/keelwick/$page" ] || fail "the package lacks usr/share/doc/keelwick/$page"
done
links=$(python3 "$source_dir/tests/package/check_doc_links.py" "$root" usr/share/doc/keelwick usr/share/keelwick) ||
  fail "links of the shipped documentation: $links"
cmp -s "$root/usr/share/keelwick/webgateway/database/query.php3" "$source_dir/webgateway/database/query.php3" ||
  fail "the packaged gateway script differs from webgateway/database/query.php3"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libcurl4 libsodium23 libqt6widgets6; do
  grep -q "$library" <<<"$depends" || fail "Depends does not name $library: $depends"
done

# Every option that keelwick-check --help describes is in its manual page too.
manual=$(gzip -dc "$root/usr/share/man/man1/keelwick-check.1.gz" | sed 's/\\-/-/g')
for option in $("$root/usr/bin/keelwick-check" --help | grep -oE '^ +--[a-z][a-z-]*' | tr -d ' ' | sort -u); do
  grep -qF -- "$option" <<<"$manual" || fail "keelwick-check.1 does not describe $option"
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/keelwick.desktop" || fail "the .desktop file does not validate"
fi

if command -v lintian >/dev/null; then
  errors=$(lintian --allow-root "$deb" 2>/dev/null | grep '^E:')
  [ -z "$errors" ] || fail "lintian: $errors"
  # Pedantic and informational too: hardening, stripped sections, the desktop entry, documentation.
  # Left are the words lintian reads as misspelt in the binaries: "Geting" is the wait box's own text;
  # "nam", "whe" and "optio" are no texts at all but pieces of "name", "when" and "[options]" where the
  # compiler lays a literal out in parts.
  remarks=$(lintian --allow-root --pedantic -I "$deb" 2>/dev/null |
            grep -vE 'spelling-error-in-binary (Geting Getting|nam name|whe when|optio option) ')
  [ -z "$remarks" ] || fail "lintian --pedantic -I: $remarks"
fi

[ $failures -eq 0 ] && echo "package: all passed ($(basename "$deb"))"
exit $((failures > 0))
