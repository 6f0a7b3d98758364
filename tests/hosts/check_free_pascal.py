"""Compiles hosts/delphi/VeskData.pas with Free Pascal in Delphi mode, with
warnings as errors: once as for Windows (MSWINDOWS defined, the unit alone,
so that VeskOpenW and the wide-string open are compiled too), and into
pascal_host.pas linked with libVeskData.so, which then opens, edits and
saves a file whose name is UTF-8 outside ASCII, and tells why a missing
file does not open. Then builds the README's first.pas through its own
Free Pascal line, in a folder laid out as this tree is after
./scripts/build, and runs it on the README's sales.vsk.

Usage: check_free_pascal.py FPC UNIT_DIR PROGRAM LIBRARY WORK TREE
TREE is the top of the source tree, whose README.md and docs/*.md hold the
blocks."""

import ctypes
import glob
import os
import shutil
import sys

from support import block, data_file, expect, fail, marked_blocks, page_of, run, write

NAME = "\u0416\u0443\u0440\u043d\u0430\u043b.vsk"


def library_says(library, path):
    """The message VeskLastError gives after a read-write VeskOpen of path."""
    vesk = ctypes.CDLL(library)
    message = ctypes.create_string_buffer(512)
    vesk.VeskOpen(path.encode(), 1)
    vesk.VeskLastError(message, len(message))
    vesk.VeskClose(0)
    return message.value.decode()


def check_first(fpc, unit_dir, library, work, source):
    """first.pas built as the README says: hosts/delphi and dist/linux as
    ./scripts/build leaves them, fpc found on PATH."""
    blocks = marked_blocks(source)
    root = os.path.join(work, "first")
    os.makedirs(os.path.join(root, "hosts", "delphi"))
    os.makedirs(os.path.join(root, "dist", "linux"))
    shutil.copy(os.path.join(unit_dir, "VeskData.pas"), os.path.join(root, "hosts", "delphi"))
    for name in glob.glob(os.path.join(os.path.dirname(library), "libVeskData.so*")):
        os.symlink(os.path.realpath(name), os.path.join(root, "dist", "linux", os.path.basename(name)))
    write(os.path.join(root, "first.pas"), block(blocks, "first.pas").encode())
    # sales.vsk as the README's vesk session makes it.
    write(os.path.join(root, "sales.vsk"), data_file(["North", "South", "East"], [(2026, 11, [1310, 990, 15])]))
    strict = os.path.join(work, "first-strict")
    os.makedirs(strict)
    run([fpc, "-vw", "-Sew", "-Fuhosts/delphi", "-FU" + strict, "-o" + os.path.join(strict, "first"), "-Fldist/linux",
         "first.pas"], root, what="first.pas with warnings as errors")
    # The lines build (fpc tells what it compiles), the last one runs.
    os.environ["PATH"] = os.path.dirname(fpc) + os.pathsep + os.environ.get("PATH", "")
    *build, start = block(blocks, "first-pas.sh").strip().splitlines()
    run("\n".join(build), root, shell=True, what="first-pas.sh: the build lines")
    out, _ = run(start, root, shell=True, what="first-pas.sh: " + start)
    shown = block(blocks, "first-output")
    expect(out == shown, f"{start} printed {out!r}; {page_of(blocks, 'first-output')} shows {shown!r}")
    why = library_says(library, os.path.join(root, "missing.vsk"))
    _, err = run(["./first-pas", "missing.vsk"], root, expect=1)
    expect(why and err == f"missing.vsk: {why}\n", f"first-pas on a missing file printed {err!r}; the library: {why!r}")


def main(fpc, unit_dir, program, library, work, source):
    # In the C locale a conversion of the name through the system's code
    # page would lose its letters: the unit must pass its bytes as they are.
    os.environ["LC_ALL"] = "C"
    unit_dir, program, library, work, source = (os.path.abspath(p) for p in (unit_dir, program, library, work, source))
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

    why = library_says(library, os.path.join(work, "missing.vsk"))
    out, _ = run([host, "missing.vsk"], work, expect=1)
    expect(why and out == f"cannot open: {why}\n",
           f"pascal_host on a missing file printed {out!r}; the library says {why!r}")
    print("the Delphi unit compiles with Free Pascal and serves a program against libVeskData.so")
    check_first(fpc, unit_dir, library, work, source)
    print("the README's first.pas builds through its own line and prints what the README shows")


if __name__ == "__main__":
    if len(sys.argv) != 7:
        fail(__doc__)
    main(*sys.argv[1:])
