"""Builds the Windows host code that README.md and docs/*.md show, as written,
with this build's MinGW compilers: first.c and host.c as C89, first.cpp and
app.cpp as C++14 and C++17 through the import library, loader.c
(GetProcAddress) with no import library, the examples of two files at once
(two-files.c as C89, two-files.cpp as C++14), all with -Wall -Wextra
-Werror. With a way to run Windows programs (wine), runs them beside the
DLL: first.c and first.cpp on the README's sales.vsk, host.c twice on one
file (the second run reads the first one's save), app.cpp on it, a missing
file, loader.c on a file whose name is outside the ANSI code page, and
the two-files programs on two files, then with one of them missing.

Usage: check_readme_windows.py --source TREE --include DIR --cc GCC --cxx G++
       --import-library LIB --dll DLL --work DIR [--run COMMAND]
TREE is the top of the source tree, whose README.md and docs/*.md hold the
blocks."""

import argparse
import os
import shlex
import shutil

from support import block, data_file, expect, marked_blocks, run, write

STRICT = ["-Wall", "-Wextra", "-Werror"]
JOURNAL = "\u0416\u0443\u0440\u043d\u0430\u043b.vsk"  # the name loader.c opens
COLORS = ["North", "South", "East"]


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--include", "--cc", "--cxx", "--import-library", "--dll", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--run", default="")
    args = parser.parse_args()
    for name in ("include", "import_library", "dll", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    blocks = marked_blocks(args.source)
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    sources = {"first.c": block(blocks, "first.c"), "first.cpp": block(blocks, "first.cpp"),
               "host.c": block(blocks, "host.c"), "loader.c": block(blocks, "loader.c"),
               "app.cpp": block(blocks, "app.cpp"), "two-files.c": block(blocks, "two-files.c"),
               "two-files.cpp": block(blocks, "two-files.cpp")}
    for name, text in sources.items():
        write(os.path.join(work, name), text.encode())
    include = "-I" + args.include

    for program in ("first", "host", "two-files"):
        run([args.cc, "-std=c89", "-pedantic", *STRICT, include, program + ".c", args.import_library,
             "-o", program + ".exe"], work, what=f"{program}.c as C89 with {args.cc}")
    run([args.cc, *STRICT, include, "loader.c", "-o", "loader.exe"], work, what="loader.c with " + args.cc)
    run([args.cxx, "-std=c++14", "-pedantic", *STRICT, include, "two-files.cpp", args.import_library, "-static",
         "-o", "two-files-cpp.exe"], work, what="two-files.cpp as c++14 with " + args.cxx)
    for program in ("first", "app"):
        for standard in ("c++14", "c++17"):
            # Static C++ runtime: the program then needs no DLL but VeskData.dll.
            run([args.cxx, "-std=" + standard, "-pedantic", *STRICT, include, program + ".cpp", args.import_library,
                 "-static", "-o", f"{program}-{standard}.exe"], work,
                what=f"{program}.cpp as {standard} with {args.cxx}")
    if not args.run:
        print("the Windows host code of README.md and docs/*.md builds; not run (nothing here runs Windows programs)")
        return

    shutil.copy(args.dll, work)
    windows = shlex.split(args.run)
    # sales.vsk as the README's vesk session makes it.
    write(os.path.join(work, "sales.vsk"), data_file(COLORS, [(2026, 11, [1310, 990, 15])]))
    shown = block(blocks, "first-output")
    for program in ("first.exe", "first-c++14.exe", "first-c++17.exe"):
        out, _ = run(windows + [program, "sales.vsk"], work)
        expect(out == shown, f"{program} printed {out!r}, the README shows {shown!r}")
    for value in (2560, 3810):
        out, _ = run(windows + ["host.exe", "sales.vsk"], work)
        expect(f"sales.vsk: 2026-11 of the first of 3 colours is now {value}" in out, f"host.exe printed {out!r}")
    expect(os.path.exists(os.path.join(work, "sales.vsk.old")), "no sales.vsk.old after host.exe saved")
    out, _ = run(windows + ["app-c++14.exe", "sales.vsk"], work)
    expect(out == "North\nSouth\nEast\n", f"app-c++14.exe printed {out!r}")
    out, _ = run(windows + ["host.exe", "sales.vsk"], work)
    expect("is now 5160" in out, f"host.exe did not read app.exe's save: {out!r}")

    # A missing file: both programs print VeskLastError's message for it.
    _, host_says = run(windows + ["host.exe", "missing.vsk"], work, expect=1)
    _, loader_says = run(windows + ["loader.exe"], work, expect=1)
    prefix = "missing.vsk: cannot open: "
    expect(host_says.startswith(prefix) and len(host_says) > len(prefix) + 1, f"host.exe printed {host_says!r}")
    expect(loader_says == "cannot open the journal: " + host_says[len(prefix):],
           f"loader.exe printed {loader_says!r}, host.exe {host_says!r}")
    write(os.path.join(work, JOURNAL), data_file(["A", "B"], [(2026, 1, [1, 2]), (2026, 2, [3, 4])]))
    out, _ = run(windows + ["loader.exe"], work)
    expect(out == "the journal holds 2 colours and 2 months\n", f"loader.exe printed {out!r}")

    # Two files at once; then south.vsk missing, which the library names.
    write(os.path.join(work, "north.vsk"), data_file(COLORS, [(2026, 11, [1310, 1, 2])]))
    write(os.path.join(work, "south.vsk"), data_file(["South", "West"], [(2026, 11, [990, 3])]))
    shown = block(blocks, "two-files-output")
    for program in ("two-files.exe", "two-files-cpp.exe"):
        out, _ = run(windows + [program], work)
        expect(out == shown, f"{program} printed {out!r}, the page shows {shown!r}")
    os.remove(os.path.join(work, "south.vsk"))
    missing = host_says[len(prefix):].strip()
    for program in ("two-files.exe", "two-files-cpp.exe"):
        out, err = run(windows + [program], work, expect=1)
        expect(out == "" and missing in err, f"{program} without south.vsk printed {out!r} {err!r}")
    print("the Windows host code of README.md and docs/*.md builds and runs")


if __name__ == "__main__":
    main()
