#!/usr/bin/env python3
"""Every relative link of the documentation a package ships resolves inside that package.

Usage: check_doc_links.py ROOT [FOLDER...]
ROOT is an unpacked package; each FOLDER (below ROOT, default usr/share/doc/keelwick) is searched for
Markdown files, following symbolic links that stay inside ROOT. A link resolves when its target exists
inside ROOT and, where it names a heading (`page.md#install`), that page has the heading. Prints one
line per broken link and exits 1 when there is any.
"""
import os
import re
import sys

LINK = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
FENCE = re.compile(r'^\s*```')


def slug(heading):
    # The anchors that GitHub and most Markdown viewers give a heading.
    text = heading.strip().lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path):
    found = set()
    in_fence = False
    with open(path, encoding='utf-8') as f:
        for line in f:
            if FENCE.match(line):
                in_fence = not in_fence
            elif not in_fence and line.startswith('#'):
                found.add(slug(line.lstrip('#')))
    return found


def links(path):
    in_fence = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            if in_fence:
                continue
            # Code spans are text, not links.
            for target in LINK.findall(re.sub(r'`[^`]*`', '', line)):
                yield number, target


def inside(root, path):
    real = os.path.realpath(path)
    return real == root or real.startswith(root + os.sep)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.realpath(argv[1])
    folders = argv[2:] or ['usr/share/doc/keelwick']
    broken = []
    pages = 0
    for folder in folders:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            broken.append(f'{folder}: no such folder in the package')
            continue
        for where, _, files in os.walk(top, followlinks=True):
            if not inside(root, where):
                broken.append(f'{os.path.relpath(where, root)}: leads out of the package')
                continue
            for name in sorted(files):
                if not name.endswith('.md'):
                    continue
                page = os.path.join(where, name)
                pages += 1
                shown = os.path.relpath(page, root)
                for number, target in links(page):
                    if re.match(r'^[a-z][a-z0-9+.-]*:', target, re.I):
                        continue  # a URL, mailto: and the like
                    file_part, _, fragment = target.partition('#')
                    resolved = page if not file_part else os.path.normpath(os.path.join(where, file_part))
                    if not os.path.exists(resolved) or not inside(root, resolved):
                        broken.append(f'{shown}:{number}: {target} does not resolve inside the package')
                    elif fragment and resolved.endswith('.md') and fragment not in anchors(resolved):
                        broken.append(f'{shown}:{number}: {target} names no heading of that page')
    for line in broken:
        print(line)
    if pages == 0:
        print('no Markdown page found')
        return 1
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
