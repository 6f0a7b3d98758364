"""What the checks of host code share: the code blocks that README.md and the
pages in docs/ mark for them, small data files built byte by byte, and
running a command that must succeed or fail in a stated way."""

import os
import re
import struct
import subprocess
import sys

# A code block a check takes from the pages carries this comment before its fence.
MARKER = re.compile(r"^<!-- checked by tests/hosts: (\S+) -->\n+```[a-z]*\n(.*?)^```\n", re.M | re.S)
# Every such comment, also one that lost its block (so that none is skipped unseen).
MARKER_LINE = re.compile(r"^<!-- checked by tests/hosts:", re.M)


def pages(source):
    """README.md and docs/*.md of the tree whose top is source, relative to it."""
    docs = os.path.join(source, "docs")
    names = sorted(n for n in os.listdir(docs) if n.endswith(".md")) if os.path.isdir(docs) else []
    return ["README.md"] + ["docs/" + n for n in names]


def marked_blocks(source):
    """The marked blocks of README.md and docs/*.md, by the name their marker
    gives, wherever each stands: {name: (page, text)}."""
    blocks = {}
    for page in pages(source):
        with open(os.path.join(source, page), encoding="utf-8") as f:
            text = f.read()
        found = MARKER.findall(text)
        if len(found) != len(MARKER_LINE.findall(text)):
            fail(f"{page}: a line '<!-- checked by tests/hosts: NAME -->' is not followed by its code block")
        for name, body in found:
            if name in blocks:
                fail(f"{page} and {blocks[name][0]} both mark a block as {name}")
            blocks[name] = (page, body)
    return blocks


def block(blocks, name):
    """The text of the block marked name."""
    if name not in blocks:
        fail(f"neither README.md nor docs/*.md has a block marked '<!-- checked by tests/hosts: {name} -->'")
    return blocks[name][1]


def page_of(blocks, name):
    """The page that shows the block marked name."""
    return blocks[name][0]


def color_table(names, tag=0):
    """A colour table body: L, K, tag, K entries of 24 zero bytes, K names
    (bytes as stored, or text in ASCII)."""
    entries = b"\0" * 24 * len(names)
    texts = b"".join(bytes([len(n)]) + n for n in (n if isinstance(n, bytes) else n.encode("ascii") for n in names))
    return struct.pack(">HHH", 6 + len(entries) + len(texts), len(names), tag) + entries + texts


def record(year, month, values):
    return struct.pack(">HH", year, month) + b"".join(struct.pack(">i", v) for v in values)


def data_file(colors, months):
    """A data file with a zero header, a colour table and one record per
    (year, month, values) in months, bodies one after another."""
    bodies = [(3, color_table(colors))] + [(4, record(*m)) for m in months]
    out = bytearray(76) + struct.pack(">H", len(bodies))
    offset = 80 + 8 * len(bodies)
    for kind, body in bodies:
        out += struct.pack(">IB3x", offset, kind)
        offset += len(body)
    out += b"\0\0"
    for _, body in bodies:
        out += body
    return bytes(out)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def environment():
    """The environment without a library search path, so that a program
    finds its library only as it was built to."""
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    return env


def run(command, cwd, expect=0, what=None, shell=False):
    """Runs command (with shell, a bash script that stops at the first
    failing line); fails unless it exits with expect. Answers (stdout,
    stderr) as text with Windows line ends made plain."""
    if shell:
        command = "set -e\n" + command
    done = subprocess.run(command, cwd=cwd, env=environment(), shell=shell, capture_output=True,
                          executable="/bin/bash" if shell else None)
    out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    if done.returncode != expect:
        fail(f"{what or command}: exit {done.returncode}, expected {expect}\n"
             f"command: {command}\nstdout:\n{out}\nstderr:\n{err}")
    return out, err


def expect(condition, message):
    if not condition:
        fail(message)


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)
