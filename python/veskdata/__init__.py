"""VeskData for Python: the monthly figures by colour of a VeskData file,
through the shipped library (ctypes; nothing to compile).

    import veskdata

    with veskdata.open("sales.vsk") as f:
        for year, month, values in f.months():
            print(year, month, values)

    with veskdata.open("sales.vsk", write=True) as f:
        f[2026, 11] = [1310, 990, 15]     # one value per colour
        del f[2025, 1]
        f.save()                          # with the "sales.vsk.old" backup; closes

A file opened read-write is locked against other writers until it is
closed. The library keeps one open file per process: a second open before
the first is closed raises Error with code E_ALREADY_OPEN. Leaving the with
block, or close(), closes without saving.

Colour names are text: stored as CP1252 (as Windows hosts and the vesk tool
write them) unless the file is opened with names="utf-8". Every stored byte
reads as a character; a name the code page cannot write is refused with
ValueError, before anything changes.

Failures the library reports raise Error, with the result code (.code), the
cause (.cause, a CAUSE_* number) and the library's message (.message).
Arguments the binding refuses itself raise ValueError or TypeError."""

import ctypes
import operator
import os
from dataclasses import dataclass

from . import _names
from ._library import ColorEntry, load_library
from ._version import __version__

__all__ = ["open", "File", "Color", "Error", "load_library"]

# Result codes, as VeskData.h numbers them.
OK = 0
END = 1
E_NOT_OPEN = -1
E_NO_COLOR_TABLE = -2
E_READ_ONLY = -3
E_ALREADY_OPEN = -4
E_FILE = -5
E_READ = -6
E_NO_VALUES = -7
E_MONTH = -8
E_ARGUMENT = -9
E_NO_ROOM = -10

# Causes, as Error.cause gives them.
CAUSE_NONE = 0
CAUSE_NOT_OPEN = 1
CAUSE_NO_COLOR_TABLE = 2
CAUSE_OPENED_READ_ONLY = 3
CAUSE_ALREADY_OPEN = 4
CAUSE_NO_VALUES = 5
CAUSE_BAD_MONTH = 6
CAUSE_BAD_ARGUMENT = 7
CAUSE_NO_ROOM = 8
CAUSE_MISSING = 9
CAUSE_EMPTY = 10
CAUSE_NOT_REGULAR_FILE = 11
CAUSE_NO_PERMISSION = 12
CAUSE_READ_ONLY_FILE = 13
CAUSE_IN_USE = 14
CAUSE_TOO_LARGE = 15
CAUSE_NAME_TOO_LONG = 16
CAUSE_MALFORMED = 17
CAUSE_READ_FAILED = 18
CAUSE_CANNOT_OPEN = 19
CAUSE_WRITE_FAILED = 20
CAUSE_DISK_FULL = 21
CAUSE_BACKUP_FAILED = 22
CAUSE_REPLACED_SINCE_OPEN = 23
CAUSE_REPLACE_FAILED = 24
CAUSE_NOT_DURABLE = 25
CAUSE_OUT_OF_MEMORY = 26
CAUSE_HELD_OPEN = 27
CAUSE_SAVE_UNDER_WAY = 28
CAUSE_INTERRUPTED_SAVE = 29

_INT32 = range(-2**31, 2**31)


class Error(Exception):
    """A call the library refused: .code (a result code), .cause (a CAUSE_*
    number) and .message (the library's own words for the cause)."""

    def __init__(self, code, cause, message, what=""):
        self.code = code
        self.cause = cause
        self.message = message
        text = f"{what}: " if what else ""
        super().__init__(f"{text}{message or 'failed'} (result {code}, cause {cause})")


@dataclass
class Color:
    """One colour: its name, and ten numbers the file keeps for it
    (word0, word1 in 16 bits, byte0..byte3 in 8 bits, read back unsigned;
    long0..long3 in 32 bits)."""
    name: str = ""
    word0: int = 0
    word1: int = 0
    byte0: int = 0
    byte1: int = 0
    byte2: int = 0
    byte3: int = 0
    long0: int = 0
    long1: int = 0
    long2: int = 0
    long3: int = 0


_NUMBERS = ("word0", "word1", "byte0", "byte1", "byte2", "byte3", "long0", "long1", "long2", "long3")


def _failed(library, code, what):
    """The Error of a call that answered code, with the library's cause."""
    message = ctypes.create_string_buffer(512)
    cause = library.VeskLastError(message, len(message))
    return Error(code, cause, message.value.decode("ascii", "replace"), what)


def _int32(value, what):
    value = operator.index(value)
    if value not in _INT32:
        raise ValueError(f"{what}: {value} does not fit 32 bits")
    return value


def _month(key):
    if not isinstance(key, tuple) or len(key) != 2:
        raise TypeError(f"a month is (year, month), not {key!r}")
    return _int32(key[0], "year"), _int32(key[1], "month")


def open(path, write=False, names="cp1252"):  # the package's own open, as in veskdata.open
    """Opens an existing data file, read-only unless write; names is the
    code page of its colour names, "cp1252" or "utf-8"."""
    return File(path, write, names)


class File:
    """An open data file; see the package's help."""

    def __init__(self, path, write=False, names="cp1252"):
        self._lib = load_library()
        self._names = _names.code_page(names)
        self.path = os.fspath(path)
        self.writable = bool(write)
        self._open = False
        mode = 1 if write else 0
        if os.name == "nt":
            code = self._lib.VeskOpenW(self.path, mode)  # any name Windows can hold
        else:
            code = self._lib.VeskOpen(os.fsencode(self.path), mode)
        if code != OK:
            error = _failed(self._lib, code, f"cannot open {self.path}")
            if code in (E_FILE, E_READ):
                self._lib.VeskClose(0)  # the library stays open after these
            raise error
        self._open = True

    # --- opening and closing -------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_open", False):
            self.close()

    @property
    def closed(self):
        return not self._open

    def close(self):
        """Closes without saving; does nothing when closed already."""
        if self._open:
            self._open = False
            self._lib.VeskClose(0)

    def save(self):
        """Writes the changes back, if any (the previous file becomes
        "<path>.old"), and closes, also when the save fails."""
        self._check_open()
        self._open = False
        self._answer(self._lib.VeskClose(1), f"cannot save {self.path}")

    # --- what the file holds -------------------------------------------------

    @property
    def version(self):
        v = ctypes.c_int32()
        self._call("VeskVersion", "version", ctypes.byref(v))
        return v.value

    def _counts(self):
        r, c = ctypes.c_int32(), ctypes.c_int32()
        self._call("VeskCount", "counts", ctypes.byref(r), ctypes.byref(c))
        return r.value, c.value

    @property
    def record_count(self):
        """Records held: a month a file made elsewhere holds twice counts twice."""
        return self._counts()[0]

    @property
    def color_count(self):
        return self._counts()[1]

    @property
    def limits(self):
        """(first year, first month, last year, last month); deletes never
        narrow them until the file is opened again."""
        v = [ctypes.c_int32() for _ in range(4)]
        self._call("VeskLimit", "limits", *(ctypes.byref(x) for x in v))
        return tuple(x.value for x in v)

    def _color_table(self):
        entries = (ColorEntry * (self.color_count + 1))()
        tag = ctypes.c_int32()
        self._call("VeskColorGet", f"colours of {self.path}", ctypes.byref(tag), entries)
        return tag.value, entries[:len(entries) - 1]

    def colors(self):
        """The colour table as a list of Color, names as text."""
        return [Color(_names.decode(e.name, self._names), *(getattr(e, n) for n in _NUMBERS))
                for e in self._color_table()[1]]

    @property
    def color_tag(self):
        """The colour table's 16-bit tag."""
        return self._color_table()[0]

    def set_colors(self, colors, tag=0):
        """Replaces the whole colour table (at most 20); new colours start at
        0 in every month. Names are checked before anything changes."""
        colors = list(colors)
        entries = (ColorEntry * (len(colors) + 1))()
        for entry, color in zip(entries, colors):
            entry.name = _names.encode(color.name, self._names)
            for n in _NUMBERS:
                setattr(entry, n, _int32(getattr(color, n), n))
        self._call("VeskColorSet", "set colours", _int32(tag, "tag"), len(colors), entries)

    def __getitem__(self, key):
        """f[year, month]: one value per colour; an absent month reads as zeros."""
        year, month = _month(key)
        values = (ctypes.c_int32 * (self.color_count + 1))()
        self._call("VeskDataGet", f"read {year}-{month}", year, month, values)
        return list(values[:len(values) - 1])

    def __setitem__(self, key, values):
        """f[year, month] = values: one value per colour, not all 0."""
        year, month = _month(key)
        values = [_int32(v, "value") for v in values]
        count = self.color_count
        if len(values) != count:
            raise ValueError(f"set {year}-{month}: {len(values)} values for {count} colours")
        array = (ctypes.c_int32 * (count + 1))(*values)
        self._call("VeskDataSet", f"set {year}-{month}", year, month, array)

    def __delitem__(self, key):
        """del f[year, month]: removes the month if held (and asks for a save either way)."""
        year, month = _month(key)
        self._call("VeskDataDelete", f"delete {year}-{month}", year, month)

    def __contains__(self, key):
        """(year, month) in f: whether the month is held, also with all values 0."""
        year, month = _month(key)
        return self._next(year, month - 1) == (year, month)

    def _next(self, year, month):
        """The month held after (year, month), or None."""
        y, m = ctypes.c_int32(year), ctypes.c_int32(month)
        self._check_open()
        code = self._lib.VeskDataNext(ctypes.byref(y), ctypes.byref(m))
        if code == END:
            return None
        self._answer(code, "months")
        return y.value, m.value

    def __iter__(self):
        """The (year, month) of every month held, in order."""
        at = (0, 0)
        while True:
            at = self._next(*at)
            if at is None:
                return
            yield at

    def months(self):
        """(year, month, values) for every month held, in order, a month
        with all values 0 too. Each step asks for the month after the one
        it is at, so a loop may set and delete months as it goes."""
        for year, month in self:
            yield year, month, self[year, month]

    def to_frame(self):
        """A pandas DataFrame: a monthly PeriodIndex named "month", one
        column per colour (by name), one row per month held. Needs pandas."""
        try:
            import pandas as pd
        except ImportError:
            raise ImportError("to_frame() needs pandas (Debian: python3-pandas)") from None
        try:
            columns = [c.name for c in self.colors()]
        except Error as e:
            if e.code != E_NO_COLOR_TABLE:
                raise
            columns = [f"colour {i + 1}" for i in range(self.color_count)]
        months, rows = [], []
        for year, month, values in self.months():
            months.append(pd.Period(year=year, month=month, freq="M"))
            rows.append(values)
        index = pd.PeriodIndex(months, freq="M", name="month")
        return pd.DataFrame(rows, index=index, columns=columns, dtype="int64")

    # --- calls ---------------------------------------------------------------

    def _check_open(self):
        # Another File may have the library's one open file by now.
        if not self._open:
            raise Error(E_NOT_OPEN, CAUSE_NOT_OPEN, "no file is open", self.path)

    def _call(self, function, what, *arguments):
        self._check_open()
        self._answer(getattr(self._lib, function)(*arguments), what)

    def _answer(self, code, what):
        if code != OK:
            raise _failed(self._lib, code, what)

    def __repr__(self):
        state = ("open read-write" if self.writable else "open read-only") if self._open else "closed"
        return f"<veskdata.File {self.path!r}, {state}>"
