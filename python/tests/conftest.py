"""What the tests of the veskdata package share: the library under test
(--library, else found as the package finds it) and data files built byte by
byte."""

import gc
import os
import struct
import sys

import pytest

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, PACKAGE_ROOT)

import veskdata  # noqa: E402 - after the path to the package


def pytest_addoption(parser):
    parser.addoption("--library", help="the VeskData library to test (libVeskData.so or VeskData.dll)")


def pytest_configure(config):
    library = config.getoption("--library")
    if library:
        veskdata.load_library(library)


@pytest.fixture(autouse=True)
def nothing_left_open():
    yield
    # Every test closes what it opened; one that did not fails here.
    gc.collect()
    left = [f for f in veskdata._open_files() if not f.closed]
    for f in left:
        f.close()
    assert not left, f"a test left {left} open"


@pytest.fixture
def library_path():
    return veskdata.load_library()._name


def color_table(names, tag=0):
    """A colour table body: L, K, tag, K entries of 24 zero bytes, K names
    (bytes as stored, or text in ASCII)."""
    names = [n if isinstance(n, bytes) else n.encode("ascii") for n in names]
    entries = b"\0" * 24 * len(names)
    texts = b"".join(bytes([len(n)]) + n for n in names)
    return struct.pack(">HHH", 6 + len(entries) + len(texts), len(names), tag) + entries + texts


def record(year, month, values):
    return struct.pack(">HH", year, month) + b"".join(struct.pack(">i", v) for v in values)


def data_file(colors, months, version=None):
    """A data file with a zero header, a version if given, a colour table
    (none when colors is None) and one record per (year, month, values)."""
    bodies = [] if version is None else [(1, struct.pack(">H", version))]
    if colors is not None:
        bodies.append((3, color_table(colors)))
    bodies += [(4, record(*m)) for m in months]
    out = bytearray(76) + struct.pack(">H", len(bodies))
    offset = 80 + 8 * len(bodies)
    for kind, body in bodies:
        out += struct.pack(">IB3x", offset, kind)
        offset += len(body)
    out += b"\0\0"
    for _, body in bodies:
        out += body
    return bytes(out)


@pytest.fixture
def make_file(tmp_path):
    """Writes a data file into the test's folder and answers its path."""
    def make(colors, months, name="data.vsk", version=None):
        path = tmp_path / name
        path.write_bytes(data_file(colors, months, version))
        return str(path)
    return make
