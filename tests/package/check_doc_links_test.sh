#!/usr/bin/env bash
# The link check itself, on a small made-up package: it passes good links (a page, a heading, a picture,
# a folder reached through a symbolic link, a URL, a link in code) and names each broken one.
set -u
checker=$(dirname "$0")/check_doc_links.py
root=$(mktemp -d "${TMPDIR:-/tmp}/keelwick-links.XXXXXX")
outside=$(mktemp -d "${TMPDIR:-/tmp}/keelwick-links-outside.XXXXXX")
trap 'rm -rf "$root" "$outside"' EXIT
doc=$root/usr/share/doc/keelwick
mkdir -p "$doc/docs" "$root/usr/share/keelwick/webgateway"
ln -s ../../keelwick/webgateway "$doc/webgateway"
printf '# Gateway\n' > "$root/usr/share/keelwick/webgateway/README.md"
printf 'x' > "$doc/docs/a.png"
cat > "$doc/README.md" <<'MD'
# Keelwick
## A first check
[page](docs/page.md) [heading](docs/page.md#the-command-line) ![picture](docs/a.png)
[gateway](webgateway/README.md) [web](https://example.org/x.md) [self](#a-first-check)
`[in code](docs/none.md)`
```
[in a fence](docs/none.md)
```
MD
printf '# The command line\n[back](../README.md#a-first-check)\n' > "$doc/docs/page.md"
out=$(python3 "$checker" "$root") || { echo "FAIL: good links refused: $out"; exit 1; }

ln -s "$outside" "$doc/docs/out"
printf '%s\n' '[gone](gone.md) [heading](../README.md#no-such) [out](out/x.md)' > "$doc/docs/broken.md"
touch "$outside/x.md"
out=$(python3 "$checker" "$root")
status=$?
failures=0
[ $status -eq 1 ] || { echo "FAIL: exit status $status for broken links"; failures=1; }
for expected in 'gone.md does not resolve' '#no-such names no heading' 'out/x.md does not resolve' 'leads out of the package'; do
  grep -qF -- "$expected" <<<"$out" || { echo "FAIL: no line with \"$expected\" in: $out"; failures=1; }
done
[ $failures -eq 0 ] && echo "doc links: all passed"
exit $failures
