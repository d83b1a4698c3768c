#!/usr/bin/env python3
"""check_links.py <top>: every relative link of <top>/README.md and <top>/docs/*.md leads somewhere.

<top> is a checkout or an installed doc tree (share/doc/velk). A link's file must exist beside the
page that links it, and a #fragment must name a heading of the page it points to, made into an
anchor the way GitHub and the usual Markdown viewers make one. Links to other sites are not followed.
Prints each broken link with the page and line it is on; exits 1 if there is any.
"""

import os
import re
import sys

# [text](target) and ![alt](target); a target has no spaces, and may carry a "title".
LINK = re.compile(r'!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')
FENCE = re.compile(r'^\s*(```|~~~)')


def prose_lines(path):
    """The lines of a Markdown file with their numbers, fenced code and inline code left out."""
    inside = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside and not line.startswith('    '):
                yield number, re.sub(r'`[^`]*`', '', line)


def anchor(heading):
    text = re.sub(r'[`*_]', '', heading.strip().lower())
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path):
    seen, result = {}, set()
    for _, line in prose_lines(path):
        match = re.match(r'#{1,6}\s+(.*?)\s*#*\s*$', line)
        if match:
            base = anchor(match.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            result.add(base if count == 0 else '%s-%d' % (base, count))
    return result


def broken_links(top):
    pages = [os.path.join(top, 'README.md')]
    docs = os.path.join(top, 'docs')
    if os.path.isdir(docs):
        pages += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith('.md'))
    problems = []
    for page in pages:
        for number, line in prose_lines(page):
            for target in LINK.findall(line):
                if re.match(r'[a-z][a-z0-9+.-]*:', target, re.I):
                    continue  # another site, or mail
                name, _, fragment = target.partition('#')
                where = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
                said = '%s:%d: %s' % (os.path.relpath(page, top), number, target)
                if not os.path.exists(where):
                    problems.append('%s: no file %s' % (said, os.path.relpath(where, top)))
                elif fragment and where.endswith('.md') and fragment not in anchors(where):
                    problems.append('%s: no heading #%s in %s' % (said, fragment, os.path.relpath(where, top)))
    return pages, problems


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: check_links.py <checkout or installed doc directory>')
    top = sys.argv[1]
    if not os.path.isfile(os.path.join(top, 'README.md')):
        sys.exit('check_links.py: no README.md in %s' % top)
    pages, problems = broken_links(top)
    for problem in problems:
        print(problem)
    print('%d pages, %d broken links' % (len(pages), len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
