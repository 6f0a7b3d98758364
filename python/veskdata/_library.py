"""Finding the VeskData library and declaring its functions.

The library is looked for, in this order: the path given to
load_library(); beside this package (an install from a built tree copies
it in); the dist/ folder of the tree this package lies in; lib/ of the
Python prefix (a venv), /usr/local and /usr; then wherever the system's
loader looks (LD_LIBRARY_PATH, the linker's cache, PATH on Windows)."""

import ctypes
import os
import struct
import sys
import sysconfig
import threading

_I = ctypes.c_int32
_P = ctypes.POINTER(ctypes.c_int32)


class ColorEntry(ctypes.Structure):
    """The library's ColorEntry: ten 32-bit attributes and a 260-byte name."""
    _fields_ = [("word0", _I), ("word1", _I),
                ("byte0", _I), ("byte1", _I), ("byte2", _I), ("byte3", _I),
                ("long0", _I), ("long1", _I), ("long2", _I), ("long3", _I),
                ("name", ctypes.c_char * 260)]


assert ctypes.sizeof(ColorEntry) == 300

# Every function answers a 32-bit result; these are their arguments.
FUNCTIONS = {
    "VeskOpen": (ctypes.c_char_p, _I),
    "VeskClose": (_I,),
    "VeskVersion": (_P,),
    "VeskCount": (_P, _P),
    "VeskLimit": (_P, _P, _P, _P),
    "VeskColorGet": (_P, ctypes.POINTER(ColorEntry)),
    "VeskColorSet": (_I, _I, ctypes.POINTER(ColorEntry)),
    "VeskDataGet": (_I, _I, _P),
    "VeskDataSet": (_I, _I, _P),
    "VeskDataDelete": (_I, _I),
    "VeskLastError": (ctypes.c_char_p, _I),
    "VeskDataNext": (_P, _P),
    # On a file a handle names; a handle is a c_void_p.
    "VeskFileOpen": (ctypes.c_char_p, _I, ctypes.POINTER(ctypes.c_void_p)),
    "VeskFileClose": (ctypes.c_void_p, _I),
    "VeskFileVersion": (ctypes.c_void_p, _P),
    "VeskFileCount": (ctypes.c_void_p, _P, _P),
    "VeskFileLimit": (ctypes.c_void_p, _P, _P, _P, _P),
    "VeskFileColorGet": (ctypes.c_void_p, _P, ctypes.POINTER(ColorEntry), _I),
    "VeskFileColorSet": (ctypes.c_void_p, _I, _I, ctypes.POINTER(ColorEntry)),
    "VeskFileDataGet": (ctypes.c_void_p, _I, _I, _P, _I),
    "VeskFileDataSet": (ctypes.c_void_p, _I, _I, _P, _I),
    "VeskFileDataDelete": (ctypes.c_void_p, _I, _I),
    "VeskFileDataNext": (ctypes.c_void_p, _P, _P),
}
WINDOWS_FUNCTIONS = {"VeskOpenW": (ctypes.c_wchar_p, _I),
                     "VeskFileOpenW": (ctypes.c_wchar_p, _I, ctypes.POINTER(ctypes.c_void_p))}

_WINDOWS = sys.platform == "win32"
_HERE = os.path.dirname(os.path.abspath(__file__))
_lock = threading.Lock()
_library = None
_given = None


def _platform_folder():
    if _WINDOWS:
        return "win64" if struct.calcsize("P") == 8 else "win32"
    return "linux"


def _file_name():
    return "VeskData.dll" if _WINDOWS else "libVeskData.so.1"


def candidates():
    """The paths looked at, in order, for the library."""
    name = _file_name()
    paths = []
    if _given:
        paths.append(_given)
    paths.append(os.path.join(_HERE, _platform_folder(), name))
    paths.append(os.path.join(os.path.dirname(os.path.dirname(_HERE)), "dist", _platform_folder(), name))
    if not _WINDOWS:
        multiarch = sysconfig.get_config_var("MULTIARCH") or ""
        for prefix in dict.fromkeys([sys.prefix, "/usr/local", "/usr"]):
            for lib in ("lib", "lib64", os.path.join("lib", multiarch) if multiarch else None):
                if lib:
                    paths.append(os.path.join(prefix, lib, name))
    return paths


def load_library(path=None):
    """Loads the library from path, or finds it as this module says; once
    loaded it stays. Answers the loaded library. Raises OSError, listing
    where it looked, when there is none."""
    global _given, _library
    with _lock:
        if path is not None:
            if _library is not None and os.path.realpath(path) != os.path.realpath(_library._name):
                raise OSError(f"the library is loaded already, from {_library._name}")
            _given = os.path.abspath(path)
        if _library is not None:
            return _library
        looked = candidates()
        found = next((p for p in looked if os.path.isfile(p)), None)
        if _given and found != _given:
            raise OSError(f"no VeskData library at {_given}")
        loader = ctypes.WinDLL if _WINDOWS else ctypes.CDLL  # stdcall in the 32-bit DLL
        try:
            library = loader(found if found else _file_name())
        except OSError:
            raise OSError("cannot find the VeskData library (" + _file_name() + "); looked in:\n  " +
                          "\n  ".join(looked) + "\nand the system's library path. Run ./scripts/build, "
                          "or call veskdata.load_library(path).") from None
        table = dict(FUNCTIONS, **(WINDOWS_FUNCTIONS if _WINDOWS else {}))
        for name, arguments in table.items():
            try:
                function = getattr(library, name)
            except AttributeError:
                raise OSError(f"{library._name} has no {name}: it is older than this package") from None
            function.argtypes = arguments
            function.restype = _I
        _library = library
        return library
