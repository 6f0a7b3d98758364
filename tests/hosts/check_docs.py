"""The README and the pages in docs/ hold together: every relative link leads
to a file of the tree and every #anchor to a heading of its page (named as
GitHub names headings), the README links every page in docs/, and every code
block the pages mark for tests/hosts is read by a check under tests/, so that
no block stops being tested when it moves or is added.

Usage: check_docs.py TREE
TREE is the top of the source tree."""

import os
import re
import sys

from support import expect, fail, marked_blocks, pages

FENCE = re.compile(r"^```.*?^```[ \t]*$", re.M | re.S)
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def prose(text):
    """The text outside code: fenced blocks and code spans blanked."""
    text = FENCE.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    return re.sub(r"`[^`]*`", "``", text)


def anchor(heading):
    """A heading's anchor: its text without markup, in lower case, with
    punctuation left out and spaces as hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).replace("`", "")
    text = re.sub(r"<[^>]+>", "", text).strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(text):
    """Every anchor of a page; a repeated heading gets -1, -2, ... as GitHub
    numbers them."""
    seen, found = {}, set()
    for heading in re.findall(r"^#{1,6}\s+(.*?)\s*#*\s*$", FENCE.sub("", text), re.M):
        name = anchor(heading)
        if name in seen:
            seen[name] += 1
            name = f"{name}-{seen[name]}"
        else:
            seen[name] = 0
        found.add(name)
    return found


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def check_links(source):
    checked = 0
    linked_from_readme = set()
    for page in pages(source):
        here = os.path.dirname(os.path.join(source, page))
        for target in LINK.findall(prose(read(os.path.join(source, page)))):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue  # a web address
            path, _, name = target.partition("#")
            full = os.path.normpath(os.path.join(here, path)) if path else os.path.join(source, page)
            where = f"{page}: the link ({target})"
            expect(os.path.exists(full), f"{where} leads to no file")
            expect(os.path.commonpath([full, source]) == source, f"{where} leads out of the tree")
            if name:
                expect(full.endswith(".md"), f"{where} names an anchor in a file that is not a page")
                expect(name in anchors(read(full)), f"{where}: {os.path.relpath(full, source)} has no heading "
                       f"whose anchor is #{name}")
            if page == "README.md":
                linked_from_readme.add(os.path.relpath(full, source))
            checked += 1
    for page in pages(source)[1:]:
        expect(page in linked_from_readme, f"README.md links nowhere to {page}")
    return checked


def check_blocks_are_read(source):
    """Every marked block's name stands, quoted, in a check under tests/."""
    texts = []
    for folder, _, files in os.walk(os.path.join(source, "tests")):
        for name in files:
            if name.endswith(".py") and name != os.path.basename(__file__):
                texts.append(read(os.path.join(folder, name)))
    checks = "\n".join(texts)
    blocks = marked_blocks(source)
    for name, (page, _) in sorted(blocks.items()):
        expect(f'"{name}"' in checks or f"'{name}'" in checks,
               f"{page}: the block marked {name} is read by no check under tests/")
    return len(blocks)


def main(source):
    source = os.path.realpath(source)
    links = check_links(source)
    blocks = check_blocks_are_read(source)
    print(f"{links} links of {len(pages(source))} pages resolve; {blocks} marked blocks are each read by a check")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        fail(__doc__)
    main(sys.argv[1])
