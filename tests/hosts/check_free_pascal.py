"""Compiles hosts/delphi/VeskData.pas with Free Pascal in Delphi mode, with
warnings as errors: once as for Windows (MSWINDOWS defined, the unit alone,
so that VeskOpenW and the wide-string open are compiled too), and into
pascal_host.pas linked with libVeskData.so, which then opens, edits and
saves a file whose name is UTF-8 outside ASCII, and tells why a missing
file does not open.

Usage: check_free_pascal.py FPC UNIT_DIR PROGRAM LIBRARY WORK"""

import ctypes
import os
import shutil
import sys

from support import data_file, expect, fail, run, write

NAME = "\u0416\u0443\u0440\u043d\u0430\u043b.vsk"


def main(fpc, unit_dir, program, library, work):
    # In the C locale a conversion of the name through the system's code
    # page would lose its letters: the unit must pass its bytes as they are.
    os.environ["LC_ALL"] = "C"
    unit_dir, program, library, work = (os.path.abspath(p) for p in (unit_dir, program, library, work))
    shutil.rmtree(work, ignore_errors=True)
    windows = os.path.join(work, "as-windows")
    os.makedirs(windows)
    strict = ["-vw", "-Sew"]
    run([fpc, *strict, "-dMSWINDOWS", "-FU" + windows, os.path.join(unit_dir, "VeskData.pas")], work,
        what="the unit with MSWINDOWS defined")
    library_dir = os.path.dirname(library)
    run([fpc, *strict, "-Fu" + unit_dir, "-FU" + work, "-FE" + work, "-Fl" + library_dir,
         "-k-rpath", "-k" + library_dir, program], work, what="pascal_host.pas")
    host = os.path.join(work, os.path.splitext(os.path.basename(program))[0])

    write(os.path.join(work, NAME), data_file(["North", "South", "East"], [(2026, 11, [1, 2, 3])]))
    out, _ = run([host, NAME], work)
    expected = ("colour 1: North\ncolour 2: South\ncolour 3: East\n"
                "colour 1: Nord\ncolour 2: " + "x" * 255 + "\ncolour 3: East\n2027-01: 10 20 30\n")
    expect(out == expected, f"pascal_host printed:\n{out}\nexpected:\n{expected}")
    expect(os.path.exists(os.path.join(work, NAME + ".old")), "no backup after pascal_host saved")

    vesk = ctypes.CDLL(library)
    message = ctypes.create_string_buffer(512)
    vesk.VeskOpen(os.path.join(work, "missing.vsk").encode(), 1)
    vesk.VeskLastError(message, len(message))
    vesk.VeskClose(0)
    out, _ = run([host, "missing.vsk"], work, expect=1)
    expect(message.value and out == f"cannot open: {message.value.decode()}\n",
           f"pascal_host on a missing file printed {out!r}; the library says {message.value!r}")
    print("the Delphi unit compiles with Free Pascal and serves a program against libVeskData.so")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        fail(__doc__)
    main(*sys.argv[1:])
