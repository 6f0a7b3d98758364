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

Any number of files may be open at once, each File on a handle of its own;
leaving the with block, or close(), closes without saving. A file opened
read-write is locked against other writers, in this process and others,
until it is closed: a second read-write open of it raises Error with
cause CAUSE_IN_USE. One File may be shared by threads: its calls take
turns. In a process forked while a File is open, that File is closed.

Colour names are text: stored as CP1252 (as Windows hosts and the vesk tool
write them) unless the file is opened with names="utf-8". Every stored byte
reads as a character; a name the code page cannot write is refused with
ValueError, before anything changes. A name set_colors() is given back as
read keeps the bytes it was stored in.

Failures the library reports raise Error, with the result code (.code), the
cause (.cause, a CAUSE_* number) and the library's message (.message).
Arguments the binding refuses itself raise ValueError or TypeError."""

import ctypes
import operator
import os
import sys
import threading
import weakref
from dataclasses import dataclass, field

from . import _frames, _names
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
    # The bytes the name was read from, if it was read from a file: a name
    # that still reads as these bytes is written back as them.
    _stored: bytes = field(default=None, init=False, repr=False, compare=False)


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


_WINDOWS = sys.platform == "win32"


def _path_argument(path):
    """The path as the library's open takes it: UTF-16 text on Windows,
    bytes elsewhere. ValueError for a path no file can have, before
    anything opens: a NUL would end the name early and open another file,
    and on Windows a surrogate code point (which str allows and UTF-16
    names cannot hold as such) would be made into some other name. On
    Linux a name is bytes: a surrogate escape (U+DC80..U+DCFF, as os.listdir
    answers for bytes that are not UTF-8) stands for its byte, as in
    os.fsencode; any other surrogate is refused."""
    nul = b"\0" if isinstance(path, bytes) else "\0"
    if nul in path:
        raise ValueError(f"path {path!r}: a file name cannot hold a NUL character")
    if _WINDOWS:
        text = os.fsdecode(path)  # Windows decodes a bytes path as UTF-8
        try:
            text.encode("utf-16-le")
        except UnicodeEncodeError as e:
            raise ValueError(f"path {path!r}: the surrogate U+{ord(e.object[e.start]):04X} "
                             "is no character of a Windows file name") from None
        return text
    try:
        return os.fsencode(path)
    except UnicodeEncodeError as e:
        raise ValueError(f"path {path!r}: the surrogate U+{ord(e.object[e.start]):04X} "
                         "stands for no byte of a file name") from None


def _shown(path):
    return os.fsdecode(path) if isinstance(path, bytes) else path


# Every File not yet collected, so that a forked child can let go of them.
_files = weakref.WeakSet()
_files_lock = threading.Lock()


def _open_files():
    with _files_lock:
        return list(_files)


def _forget_inherited():
    # In a forked child the library holds none of the parent's files and
    # answers -1 for their handles; the Files say closed too, and get fresh
    # locks, as a thread of the parent may have held one at the fork. The
    # child runs this one thread alone: nothing adds to _files meanwhile.
    global _files_lock
    _files_lock = threading.Lock()
    for f in list(_files):
        f._lock = threading.RLock()
        f._handle = None


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forget_inherited)


def open(path, write=False, names="cp1252"):  # the package's own open, as in veskdata.open
    """Opens an existing data file, read-only unless write; names is the
    code page of its colour names, "cp1252" or "utf-8"."""
    return File(path, write, names)


class File:
    """An open data file; see the package's help. Any number may be open at
    once; one File may be shared by threads, whose calls on it take turns."""

    def __init__(self, path, write=False, names="cp1252"):
        self._handle = None
        self._lock = threading.RLock()
        self._lib = load_library()
        self._names = _names.code_page(names)
        self.path = os.fspath(path)
        self.writable = bool(write)
        argument = _path_argument(self.path)
        handle = ctypes.c_void_p()
        opener = self._lib.VeskFileOpenW if _WINDOWS else self._lib.VeskFileOpen
        code = opener(argument, 1 if write else 0, ctypes.byref(handle))
        if code != OK:
            error = _failed(self._lib, code, f"cannot open {_shown(self.path)}{self._holder_hint()}")
            if handle.value:
                self._lib.VeskFileClose(handle, 0)  # open and empty after -5 and -6
            raise error
        self._handle = handle.value
        with _files_lock:
            _files.add(self)

    def _holder_hint(self):
        """For a read-write open refused: the File of this process that holds
        the file read-write, if one does (a notebook cell run again)."""
        if not self.writable:
            return ""
        try:
            here = os.path.realpath(self.path)
            for f in _open_files():
                if f.writable and not f.closed and os.path.realpath(f.path) == here:
                    return f" (held by {f!r} of this process: close it first)"
        except (OSError, ValueError):
            pass
        return ""

    # --- opening and closing -------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:  # at the interpreter's exit the library may be gone
            pass

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        """Closes without saving; does nothing when closed already."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle:
                self._lib.VeskFileClose(handle, 0)

    def save(self):
        """Writes the changes back, if any (the previous file becomes
        "<path>.old"), and closes, also when the save fails."""
        with self._lock:
            handle = self._live()
            self._handle = None
            self._answer(self._lib.VeskFileClose(handle, 1), f"cannot save {_shown(self.path)}")

    # --- what the file holds -------------------------------------------------

    @property
    def version(self):
        v = ctypes.c_int32()
        with self._lock:
            self._answer(self._lib.VeskFileVersion(self._live(), ctypes.byref(v)), "version")
        return v.value

    def _counts(self, handle):
        r, c = ctypes.c_int32(), ctypes.c_int32()
        self._answer(self._lib.VeskFileCount(handle, ctypes.byref(r), ctypes.byref(c)), "counts")
        return r.value, c.value

    @property
    def record_count(self):
        """Records held: a month a file made elsewhere holds twice counts twice."""
        with self._lock:
            return self._counts(self._live())[0]

    @property
    def color_count(self):
        with self._lock:
            return self._counts(self._live())[1]

    @property
    def limits(self):
        """(first year, first month, last year, last month); deletes never
        narrow them until the file is opened again."""
        v = [ctypes.c_int32() for _ in range(4)]
        with self._lock:
            self._answer(self._lib.VeskFileLimit(self._live(), *(ctypes.byref(x) for x in v)), "limits")
        return tuple(x.value for x in v)

    def _color_table(self):
        with self._lock:
            handle = self._live()
            entries = (ColorEntry * (self._counts(handle)[1] + 1))()
            tag = ctypes.c_int32()
            self._answer(self._lib.VeskFileColorGet(handle, ctypes.byref(tag), entries, len(entries)),
                         f"colours of {_shown(self.path)}")
        return tag.value, entries[:len(entries) - 1]

    def colors(self):
        """The colour table as a list of Color, names as text."""
        colors = []
        for e in self._color_table()[1]:
            color = Color(_names.decode(e.name, self._names), *(getattr(e, n) for n in _NUMBERS))
            color._stored = e.name
            colors.append(color)
        return colors

    @property
    def color_tag(self):
        """The colour table's 16-bit tag."""
        return self._color_table()[0]

    def _stored_name(self, color):
        # A name that still reads as the bytes it was read from keeps them, so
        # that storing one name in UTF-8 leaves every other name's bytes, and
        # the code page it was written in, as they were.
        stored = getattr(color, "_stored", None)
        if isinstance(stored, bytes) and _names.decode(stored, self._names) == color.name:
            return stored
        return _names.encode(color.name, self._names)

    def set_colors(self, colors, tag=0):
        """Replaces the whole colour table (at most 20); new colours start at
        0 in every month. Names are checked before anything changes; a name
        as colors() read it is written back in the bytes it was read from."""
        colors = list(colors)
        entries = (ColorEntry * (len(colors) + 1))()
        for entry, color in zip(entries, colors):
            entry.name = self._stored_name(color)
            for n in _NUMBERS:
                setattr(entry, n, _int32(getattr(color, n), n))
        tag = _int32(tag, "tag")
        with self._lock:
            self._answer(self._lib.VeskFileColorSet(self._live(), tag, len(colors), entries), "set colours")

    def _get(self, handle, year, month):
        values = (ctypes.c_int32 * (self._counts(handle)[1] + 1))()
        self._answer(self._lib.VeskFileDataGet(handle, year, month, values, len(values)), f"read {year}-{month}")
        return values[:len(values) - 1]

    def __getitem__(self, key):
        """f[year, month]: one value per colour; an absent month reads as zeros."""
        year, month = _month(key)
        with self._lock:
            return self._get(self._live(), year, month)

    def __setitem__(self, key, values):
        """f[year, month] = values: one value per colour, not all 0."""
        year, month = _month(key)
        values = [_int32(v, "value") for v in values]
        array = (ctypes.c_int32 * (len(values) + 1))(*values)
        with self._lock:
            handle = self._live()
            count = self._counts(handle)[1]
            if len(values) != count:
                raise ValueError(f"set {year}-{month}: {len(values)} values for {count} colours")
            self._answer(self._lib.VeskFileDataSet(handle, year, month, array, len(values)), f"set {year}-{month}")

    def __delitem__(self, key):
        """del f[year, month]: removes the month if held (and asks for a save either way)."""
        year, month = _month(key)
        with self._lock:
            self._answer(self._lib.VeskFileDataDelete(self._live(), year, month), f"delete {year}-{month}")

    def __contains__(self, key):
        """(year, month) in f: whether the month is held, also with all values 0."""
        year, month = _month(key)
        with self._lock:
            return self._next(self._live(), year, month - 1) == (year, month)

    def _next(self, handle, year, month):
        """The month held after (year, month), or None."""
        y, m = ctypes.c_int32(year), ctypes.c_int32(month)
        code = self._lib.VeskFileDataNext(handle, ctypes.byref(y), ctypes.byref(m))
        if code == END:
            return None
        self._answer(code, "months")
        return y.value, m.value

    def __iter__(self):
        """The (year, month) of every month held, in order."""
        at = (0, 0)
        while True:
            with self._lock:
                at = self._next(self._live(), *at)
            if at is None:
                return
            yield at

    def months(self):
        """(year, month, values) for every month held, in order, a month
        with all values 0 too. Each step asks for the month after the one
        it is at, so a loop may set and delete months as it goes; each step
        is one turn, so other threads' calls come between steps, never
        between a month and its values."""
        at = (0, 0)
        while True:
            with self._lock:
                handle = self._live()
                at = self._next(handle, *at)
                if at is None:
                    return
                values = self._get(handle, *at)
            yield at[0], at[1], values

    # --- pandas --------------------------------------------------------------

    def _columns(self, handle, count):
        """The colours' names as frames name their columns: "colour 1"...
        for a file without a colour table."""
        tag = ctypes.c_int32()
        entries = (ColorEntry * (count + 1))()
        code = self._lib.VeskFileColorGet(handle, ctypes.byref(tag), entries, len(entries))
        if code == E_NO_COLOR_TABLE:
            return [f"colour {i + 1}" for i in range(count)]
        self._answer(code, f"colours of {_shown(self.path)}")
        return [_names.decode(e.name, self._names) for e in entries[:count]]

    def _walk(self):
        """Every month held and its values, in one turn: (column names,
        years, months, values as one flat array of int32, row after row)."""
        with self._lock:
            handle = self._live()
            records, count = self._counts(handle)
            columns = self._columns(handle, count)
            # A month listed is held by a record at least, so records bound
            # the rows; the walk's own turn keeps both from changing.
            flat = (ctypes.c_int32 * ((records + 1) * (count + 1)))()
            first = ctypes.c_int32.from_buffer(flat)
            step = ctypes.sizeof(ctypes.c_int32) * count
            years, months = [], []
            y, m = ctypes.c_int32(0), ctypes.c_int32(0)
            yp, mp = ctypes.byref(y), ctypes.byref(m)
            data_next, data_get = self._lib.VeskFileDataNext, self._lib.VeskFileDataGet
            room = len(flat)
            while True:
                code = data_next(handle, yp, mp)
                if code == END:
                    break
                self._answer(code, "months")
                at = len(years)
                code = data_get(handle, y.value, m.value, ctypes.byref(first, at * step), room - at * count)
                self._answer(code, f"read {y.value}-{m.value}")
                years.append(y.value)
                months.append(m.value)
        return columns, years, months, flat

    def to_frame(self, every_month=False):
        """A pandas DataFrame: a monthly PeriodIndex named "month", one
        column per colour (by name), one row per month held, int64. With
        every_month, one row for every month from the first held to the
        last, the months not held NaN (and the columns float64), as a chart
        wants them. Read in one turn. Needs pandas."""
        pd = _frames.pandas()
        return _frames.frame(pd, *self._walk(), every_month)

    def set_frame(self, frame):
        """Stores every row of a DataFrame as its month, as f[year, month] =
        row would: the index monthly (PeriodIndex or DatetimeIndex), a
        column per colour named as to_frame() names them (in any order when
        the names are unique), whole numbers that fit 32 bits, not all 0.
        Rows that are all NaN (months to_frame(every_month=True) found
        absent) are left out; months not in the frame stay as they are.
        Every row is checked before the first is stored; only the library's
        own refusal (a file grown past the format's limits) stops part way.
        Answers the number of months stored."""
        pd = _frames.pandas()
        with self._lock:
            handle = self._live()
            rows = _frames.rows(pd, frame, self._columns(handle, self._counts(handle)[1]))
            for year, month, values in rows:
                array = (ctypes.c_int32 * len(values))(*values)
                self._answer(self._lib.VeskFileDataSet(handle, year, month, array, len(values)),
                             f"set {year}-{month}")
        return len(rows)

    # --- calls ---------------------------------------------------------------

    def _live(self):
        """The handle, under the File's lock; Error E_NOT_OPEN once closed."""
        if self._handle is None:
            raise Error(E_NOT_OPEN, CAUSE_NOT_OPEN, "no file is open", _shown(self.path))
        return self._handle

    def _answer(self, code, what):
        if code != OK:
            raise _failed(self._lib, code, what)

    def __repr__(self):
        state = ("open read-write" if self.writable else "open read-only") if self._handle else "closed"
        return f"<veskdata.File {self.path!r}, {state}>"
