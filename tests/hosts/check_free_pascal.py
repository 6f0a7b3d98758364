"""Compiles hosts/delphi/VeskData.pas with Free Pascal, warnings as errors,
into pascal_host.pas (Delphi Unicode mode) and runs it on a data file whose
name holds Cyrillic and CJK letters.

  linux FPC UNIT_DIR PROGRAM LIBRARY WORK TREE
      The unit also as for Windows (MSWINDOWS defined, the unit alone, so
      that VeskOpenW and the wide-string open are compiled too); the program
      linked with libVeskData.so through -Fl and an rpath, run in the C
      locale, where a conversion through the system's code page would lose
      the name's letters. Then the README's first.pas, built through its own
      Free Pascal line in a folder laid out as this tree is after
      ./scripts/build, run on the README's sales.vsk. TREE is the top of
      the source tree, whose README.md and docs/*.md hold the blocks.
  win64 FPC UNIT_DIR PROGRAM DLL WORK FPC_SOURCE TREE [RUN]
      A Win64 runtime built from Free Pascal's sources (once, kept in WORK),
      the program and the README's first.pas built for Win64 beside
      VeskData.dll, and run with RUN (wine64) when given.

The program must list the months, print the colours, refuse Cyrillic in
CP1252, save, and read back what it saved; on a missing file it prints what
VeskLastError says and exits 1. first.pas must open a file named on its
command line in Cyrillic and CJK letters, on Linux in a UTF-8 and in the C
locale, and on Win64."""

import contextlib
import ctypes
import glob
import os
import shutil
import sys

from support import block, data_file, expect, fail, marked_blocks, page_of, run, write

NAME = "\u0416\u0443\u0440\u043d\u0430\u043b \u58f2\u4e0a.vsk"
STRICT = ["-vw", "-Sew"]
EXPECTED = ("month 0-1\nmonth 2026-11\n"
            "colour 1: North\ncolour 2: South\ncolour 3: East\n"
            "refused: colour name \"\\u0416\\u0443\\u0440\": the character U+0416 cannot be written in CP1252; "
            "use VESK_NAMES_UTF8 to store it as UTF-8\n"
            "colour 1: Gr\\u00FCn \\u20AC\ncolour 2: " + "x" * 255 + "\ncolour 3: \\u0416\\u0443\\u0440\n"
            "month 0-1\nmonth 2026-11\nmonth 2027-1\n2027-01: 10 20 30\n")
MISSING = "the file does not exist"


def fresh(work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)


def run_program(command, work):
    """Runs the program on the Unicode name, then on a missing file."""
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    write(os.path.join(data, NAME), data_file(["North", "South", "East"], [(2026, 11, [1, 2, 3]), (0, 1, [0, 0, 0])]))
    out, _ = run(command + ["data"], work)
    expect(out == EXPECTED, f"pascal_host printed:\n{out}\nexpected:\n{EXPECTED}")
    expect(os.path.exists(os.path.join(data, NAME + ".old")), "no backup after pascal_host saved")
    out, _ = run(command + ["data", "missing"], work, expect=1)
    expect(out == f"cannot open: {MISSING}\n", f"pascal_host on a missing file printed {out!r}")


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
    # A name of any letters, from the command line, whatever the locale;
    # the locale's encoding is what the program prints in.
    shutil.copy(os.path.join(root, "sales.vsk"), os.path.join(root, NAME))
    for locale in ("C.UTF-8", "C"):
        with locale_of(locale):
            out, _ = run(["./first-pas", NAME], root, what=f"first-pas on {NAME!r} in the {locale} locale")
            expect(out == shown, f"first-pas on {NAME!r} in the {locale} locale printed {out!r}, not {shown!r}")
    with locale_of("C.UTF-8"):
        _, err = run(["./first-pas", "missing " + NAME], root, expect=1)
    expect(err == f"missing {NAME}: {why}\n", f"first-pas on a missing {NAME!r} printed {err!r}")


@contextlib.contextmanager
def locale_of(name):
    """Runs what it holds in the locale name (LC_ALL)."""
    before = os.environ.get("LC_ALL")
    os.environ["LC_ALL"] = name
    try:
        yield
    finally:
        if before is None:
            del os.environ["LC_ALL"]
        else:
            os.environ["LC_ALL"] = before


def build_around(blocks, name, program, head, tail, fpc, unit_dir, library, root):
    """The block marked name, indented, between head and tail in a program
    (DELPHIUNICODE mode, using the unit) built in root against the library;
    the program's path."""
    body = "".join("  " + line + "\n" for line in block(blocks, name).splitlines())
    write(os.path.join(root, program + ".pas"), (
        f"program {program};\n{{$MODE DELPHIUNICODE}}\nuses\n  VeskData;\n{head}{body}{tail}end.\n").encode())
    library_dir = os.path.dirname(library)
    run([fpc, *STRICT, "-Fu" + unit_dir, "-FU" + root, "-FE" + root, "-Fl" + library_dir, "-k-rpath",
         "-k" + library_dir, program + ".pas"], root, what=name)
    return os.path.join(root, program)


def check_months(fpc, unit_dir, library, work, source):
    """The Free Pascal month listing of docs/hosts.md, in a program that
    opens the file named on its command line, on a file holding 0000-01,
    2026-11 and 65535-12."""
    blocks = marked_blocks(source)
    root = os.path.join(work, "months")
    os.makedirs(root)
    months = build_around(blocks, "months.pas", "months", "var\n  year, month: Integer;\nbegin\n"
                          "  if VeskOpenFile(UnicodeString(ParamStr(1)), 0) <> VESK_OK then\n    Halt(1);\n",
                          "  VeskClose(0);\n", fpc, unit_dir, library, root)
    write(os.path.join(root, "months.vsk"), data_file(["North", "South", "East"], [
        (65535, 12, [4, 5, 6]), (2026, 11, [1310, 990, 15]), (0, 1, [0, 0, 0])]))
    out, _ = run([months, "months.vsk"], root)
    shown = block(blocks, "months-output")
    expect(out == shown, f"months.pas printed {out!r}; {page_of(blocks, 'months.pas')} shows {shown!r}")


def check_two_files(fpc, unit_dir, library, work, source):
    """The Free Pascal example of two files at once in docs/hosts.md, in a
    program around it, on north.vsk and south.vsk; then with south.vsk
    missing, where it prints why and still closes both handles: a handle it
    closed answers VESK_E_NOT_OPEN after it."""
    blocks = marked_blocks(source)
    root = os.path.join(work, "two-files")
    os.makedirs(root)
    program = build_around(blocks, "two-files.pas", "twofiles",
                           "var\n  north, south: PVeskFile;\n  a, b: array[0..19] of Integer;\nbegin\n",
                           "  if VeskFileClose(north, 0) <> VESK_E_NOT_OPEN then\n    Halt(2);\n",
                           fpc, unit_dir, library, root)
    colors = ["North", "South", "East"]
    write(os.path.join(root, "north.vsk"), data_file(colors, [(2026, 11, [1310, 1, 2])]))
    write(os.path.join(root, "south.vsk"), data_file(colors, [(2026, 10, [5, 5, 5]), (2026, 11, [990, 3, 4])]))
    out, _ = run([program], root)
    shown = block(blocks, "two-files-output")
    expect(out == shown, f"two-files.pas printed {out!r}; {page_of(blocks, 'two-files.pas')} shows {shown!r}")
    os.remove(os.path.join(root, "south.vsk"))
    out, _ = run([program], root)
    expect(out == MISSING + "\n", f"two-files.pas without south.vsk printed {out!r}")


def linux(fpc, unit_dir, program, library, work, source):
    # In the C locale a conversion of the name through the system's code
    # page would lose its letters: the unit must pass UTF-8 as it is.
    os.environ["LC_ALL"] = "C"
    fresh(work)
    windows = os.path.join(work, "as-windows")
    os.makedirs(windows)
    run([fpc, *STRICT, "-dMSWINDOWS", "-FU" + windows, os.path.join(unit_dir, "VeskData.pas")], work,
        what="the unit with MSWINDOWS defined")
    library_dir = os.path.dirname(library)
    run([fpc, *STRICT, "-Fu" + unit_dir, "-FU" + work, "-FE" + work, "-Fl" + library_dir,
         "-k-rpath", "-k" + library_dir, program], work, what="pascal_host.pas")

    # What the unit prints must be what the library says.
    why = library_says(library, "/nonexistent/missing.vsk")
    expect(why == MISSING, f"the library says {why!r} of a missing file")

    run_program([os.path.join(work, "pascal_host")], work)
    print("the Delphi unit compiles with Free Pascal and serves a program against libVeskData.so on a Unicode name")
    check_first(fpc, unit_dir, library, work, source)
    print("the README's first.pas builds through its own line and prints what the README shows")
    check_months(fpc, unit_dir, library, work, source)
    print("the month listing of docs/hosts.md prints every month")
    check_two_files(fpc, unit_dir, library, work, source)
    print("the two files of docs/hosts.md are read at once through handles, and both handles closed")


def win64_runtime(fpc_source, work):
    """The units of Free Pascal's runtime for Win64, built from its sources
    (Debian ships them for Linux only); kept once built."""
    units = os.path.join(work, "rtl", "units", "x86_64-win64")
    if os.path.exists(os.path.join(units, "sysutils.ppu")):
        return units
    rtl = os.path.join(work, "rtl")
    shutil.rmtree(rtl, ignore_errors=True)
    shutil.copytree(os.path.join(fpc_source, "rtl"), rtl)
    # Debian's sources lack the CPU's list of include files, which only
    # names dependencies for make.
    cpu = os.path.join(rtl, "x86_64", "makefile.cpu")
    if not os.path.exists(cpu):
        write(cpu, b"CPUNAMES=x86_64 int64p math set setjump setjumph strings stringss\n"
                   b"CPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))\n")
    run(["fpcmake", "-Tx86_64-win64", "-r", "Makefile.fpc"], rtl, what="fpcmake for the Win64 runtime")
    compiler = shutil.which("ppcx64")
    expect(compiler, "no ppcx64, Free Pascal's compiler for x86-64, on the PATH")
    run(["make", "-j4", "FPC=" + compiler, "OS_TARGET=win64", "CPU_TARGET=x86_64"], os.path.join(rtl, "win64"),
        what="the Win64 runtime")
    expect(os.path.exists(os.path.join(units, "sysutils.ppu")), f"no Win64 runtime in {units}")
    return units


def win64(fpc, unit_dir, program, dll, work, fpc_source, source, runner=""):
    os.makedirs(work, exist_ok=True)
    units = win64_runtime(fpc_source, work)
    build = os.path.join(work, "program")
    fresh(build)
    blocks = marked_blocks(source)
    write(os.path.join(build, "first.pas"), block(blocks, "first.pas").encode())
    for name in (program, "first.pas"):
        run([fpc, *STRICT, "-Twin64", "-Px86_64", "-Fu" + units, "-Fu" + unit_dir, "-FU" + build, "-FE" + build,
             name], build, what=os.path.basename(name) + " for Win64")
    shutil.copy(dll, build)
    if not runner:
        print("the Delphi unit and first.pas compile with Free Pascal for Win64; not run: no way to run Win64 "
              "programs here")
        return
    run_program(runner.split() + [os.path.join(build, "pascal_host.exe")], build)
    print("the Delphi unit compiles with Free Pascal for Win64 and serves a program against VeskData.dll "
          "on a Unicode name")
    # The name reaches wine's wide command line through the Unix locale.
    write(os.path.join(build, NAME), data_file(["North", "South", "East"], [(2026, 11, [1310, 990, 15])]))
    shown = block(blocks, "first-output")
    with locale_of("C.UTF-8"):
        out, _ = run(runner.split() + [os.path.join(build, "first.exe"), NAME], build, what=f"first.exe on {NAME!r}")
    expect(out == shown, f"first.exe on {NAME!r} printed {out!r}, not {shown!r}")
    print("the README's first.pas built for Win64 opens a Unicode name from its command line")


if __name__ == "__main__":
    if len(sys.argv) == 8 and sys.argv[1] == "linux":
        linux(sys.argv[2], *(os.path.abspath(p) for p in sys.argv[3:]))
    elif len(sys.argv) in (9, 10) and sys.argv[1] == "win64":
        paths = [os.path.abspath(p) for p in sys.argv[3:9]]
        win64(sys.argv[2], *paths, *sys.argv[9:])
    else:
        fail(__doc__)
