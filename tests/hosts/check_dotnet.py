"""Builds hosts/dotnet/VeskData.cs with a C# program (dotnet_host.cs) by mcs
and runs it under Mono against libVeskData.so: with the library beside the
program and no LD_LIBRARY_PATH, as the binding says a program finds it. The
program checks what the calls give back on the files written here; without
the library the binding's first call must fail with DllNotFoundException.

Usage: check_dotnet.py MCS MONO BINDING PROGRAM LIBRARY WORK"""

import glob
import os
import shutil
import sys

from support import data_file, expect, fail, run, write


def main(mcs, mono, binding, program, library, work):
    binding, program, library, work = (os.path.abspath(p) for p in (binding, program, library, work))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    exe = os.path.join(work, "dotnet_host.exe")
    out, err = run([mcs, "-warnaserror", "-out:" + exe, binding, program], work, what="mcs")

    files = os.path.join(work, "files")
    os.makedirs(files)
    write(os.path.join(files, "sparse.vsk"), data_file(["North", "South", "East"],
                                                       [(65535, 12, [4, 5, 6]), (0, 1, [1, 2, 3])]))
    write(os.path.join(files, "names.vsk"), data_file([b"Gr\xfcn \x80", "Gr\u00fcn".encode("utf-8"), b"\x81\x9d", b"\xff"],
                                                      [(2026, 1, [1, 2, 3, 4])]))
    write(os.path.join(files, "edit.vsk"), data_file(["a", "b"], [(2026, 11, [1, 2]), (2025, 1, [3, 4])]))
    write(os.path.join(files, "short.vsk"), b"\0" * 10)
    write(os.path.join(files, "a.vsk"), data_file(["a1", "a2"], [(2026, 1, [1, 2])]))
    write(os.path.join(files, "b.vsk"), data_file(["b1", "b2", "b3"], [(2026, 1, [-1, -2, -3])]))
    write(os.path.join(files, "leak.vsk"), data_file(["a", "b"], [(2026, 1, [1, 2])]))
    write(os.path.join(files, "kept.vsk"), data_file([b"S\xfcd", b"\xc6r\xf8", "Gr\u00fcn".encode("utf-8"), b"Ost"],
                                                     [(2026, 1, [1, 2, 3, 4])]))
    # What a lone surrogate would become (U+FFFD), and a whole pair's file.
    for name in ("\ufffd.vsk", "\U0001F600.vsk"):
        write(os.path.join(files, name).encode("utf-8"), data_file(["x"], [(2026, 1, [1])]))

    # Without the library: Mono cannot find it.
    out, err = run([mono, exe, files], work, expect=1, what="the program without the library")
    expect("DllNotFoundException" in out + err, f"without the library the program said:\n{out}{err}")

    for name in glob.glob(os.path.join(os.path.dirname(library), "libVeskData.so*")):
        shutil.copy(os.path.realpath(name), os.path.join(work, os.path.basename(name)))
    out, err = run([mono, exe, files], work, what="the program beside libVeskData.so")
    expect(out.strip().endswith("dotnet host: all checks passed"), f"dotnet_host printed:\n{out}{err}")
    print("the .NET binding builds with mcs and serves a program under Mono against libVeskData.so")


if __name__ == "__main__":
    if len(sys.argv) != 7:
        fail(__doc__)
    main(*sys.argv[1:])
