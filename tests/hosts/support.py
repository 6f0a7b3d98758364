"""What the checks of host code share: the README's marked code blocks, small
data files built byte by byte, and running a command that must succeed or
fail in a stated way."""

import os
import re
import struct
import subprocess
import sys

# A code block a test takes from README.md carries this comment before its fence.
MARKER = re.compile(r"^<!-- checked by tests/hosts: (\S+) -->\n+```[a-z]*\n(.*?)^```\n", re.M | re.S)


def readme_blocks(readme):
    """The marked blocks of README.md, by the name their marker gives."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    blocks = {}
    for name, body in MARKER.findall(text):
        if name in blocks:
            fail(f"README.md marks two blocks as {name}")
        blocks[name] = body
    return blocks


def block(blocks, name):
    if name not in blocks:
        fail(f"README.md has no block marked '<!-- checked by tests/hosts: {name} -->'")
    return blocks[name]


def color_table(names, tag=0):
    """A colour table body: L, K, tag, K entries of 24 zero bytes, K names."""
    entries = b"\0" * 24 * len(names)
    texts = b"".join(bytes([len(n)]) + n for n in (name.encode("ascii") for name in names))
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
