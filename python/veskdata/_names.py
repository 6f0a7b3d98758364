"""Colour names as text. A file stores each name as bytes, with no word on
their code page: CP1252, as Windows hosts and the vesk tool write them,
unless the caller says UTF-8."""

# CP1252's bytes 0x80..0x9F. The five bytes the code page leaves undefined
# stand for the control characters of the same number, as Windows reads
# them, so that every byte is a character and comes back as it was.
_HIGH = ("\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f"
         "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178")
_DECODE = "".join(chr(b) for b in range(0x80)) + _HIGH + "".join(chr(b) for b in range(0xA0, 0x100))
_ENCODE = {ch: b for b, ch in enumerate(_DECODE)}

CP1252 = "cp1252"
UTF8 = "utf-8"
_CODE_PAGES = {"cp1252": CP1252, "windows-1252": CP1252, "utf-8": UTF8, "utf8": UTF8}

# The longest name a colour can have, in bytes.
MAX_NAME_BYTES = 255


def code_page(names):
    """The code page a caller names: "cp1252" (the default) or "utf-8"."""
    page = _CODE_PAGES.get(str(names).lower())
    if page is None:
        raise ValueError(f"names must be 'cp1252' or 'utf-8', not {names!r}")
    return page


def decode(stored, names=CP1252):
    """A stored name as text: CP1252, or UTF-8 where asked for and the bytes
    are well-formed UTF-8 (else CP1252). Never fails."""
    if names == UTF8:
        try:
            return stored.decode("utf-8")
        except UnicodeDecodeError:
            pass
    return "".join(_DECODE[b] for b in stored)


def encode(text, names=CP1252):
    """Text as a stored name; ValueError, saying which character, for one
    the code page cannot write, a zero character, or over 255 bytes."""
    if "\0" in text:
        raise ValueError(f"colour name {text!r}: a name cannot hold the character U+0000")
    if names == UTF8:
        try:
            stored = text.encode("utf-8")
        except UnicodeEncodeError as e:
            raise ValueError(f"colour name {text!r}: {e.reason}") from None
    else:
        out = bytearray()
        for ch in text:
            b = _ENCODE.get(ch)
            if b is None:
                raise ValueError(f"colour name {text!r}: the character U+{ord(ch):04X} ({ch!r}) "
                                 "cannot be written in CP1252; open with names='utf-8' to store it as UTF-8")
            out.append(b)
        stored = bytes(out)
    if len(stored) > MAX_NAME_BYTES:
        raise ValueError(f"colour name {text[:20]!r}...: {len(stored)} bytes, over {MAX_NAME_BYTES}")
    return stored
