"""The package's version is the library's, which include/VeskData.h gives
once for everything built from the tree (MAJOR.MINOR.PATCH of its four
numbers). Used from the tree, the package reads it from that header, or
from the copy in dist/include; an install writes this file over with the
number itself (setup.py)."""

import os
import re


def header_version(header):
    """MAJOR.MINOR.PATCH of the VeskData.h at header."""
    with open(header, encoding="ascii") as f:
        text = f.read()
    parts = [re.search(r"^#define VESK_VERSION_%s (\d+)$" % part, text, re.M) for part in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        raise RuntimeError(f"{header} does not give the library's version")
    return ".".join(m.group(1) for m in parts)


def tree_header():
    """The VeskData.h of the tree this package lies in, or None."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
    for header in (os.path.join(top, "include", "VeskData.h"), os.path.join(top, "dist", "include", "VeskData.h")):
        if os.path.isfile(header):
            return header
    return None


__version__ = header_version(tree_header()) if tree_header() else "unknown"
