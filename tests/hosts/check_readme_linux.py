"""Builds and runs the Linux host code that README.md and docs/*.md show, as
written, in a folder laid out as this tree is after ./scripts/build
(dist/include, dist/linux) but holding this build's library and tool, with
no LD_LIBRARY_PATH: a program that cannot find its library does not start,
and the check says so.

Usage: check_readme_linux.py PART --source TREE --include DIR --library LIB
       --tool VESK --build DIR --work DIR [--mcs MCS --mono MONO]
TREE is the top of the source tree, whose README.md and docs/*.md hold the
blocks. PART is one of:
  first      the README's first steps: its vesk session, then first.c (also
             as C89) and first.cpp (also as C++14) built through its lines
             and run on the file the session made
  c          host.c as C89, the Linux link line, and the program run
  cpp        app.cpp with -std=c++11 (refused), c++14 and c++17, run
  installed  the install line, find_package and the pkg-config line
  session    the vesk tool's session, line by line
  python     first.py through the README's line, the other Python examples
             (a tour, two files at once, frames), and the install line of
             docs/hosts.md into a venv that then runs it with no dist/
  dotnet     first.cs built by mcs and run under Mono through its lines
  months     the listings of every month in C, C++, Python and (with
             --mcs and --mono) C#, each printing what the page shows
  two-files  the examples of two files at once in C, C++ and (with --mcs
             and --mono, through its lines) C#: what the page shows on two
             files, the library's reason with one of them missing"""

import argparse
import ctypes
import fcntl
import glob
import os
import re
import shutil
import struct

from support import block, data_file, expect, marked_blocks, page_of, run, write

COLORS = ["North", "South", "East"]


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def make_dist(root, args):
    """dist/include and dist/linux as ./scripts/build lays them out."""
    os.makedirs(os.path.join(root, "dist", "include"))
    os.makedirs(os.path.join(root, "dist", "linux"))
    for header in ("VeskData.h", "VeskData.hpp"):
        shutil.copy(os.path.join(args.include, header), os.path.join(root, "dist", "include"))
    for library in glob.glob(os.path.join(os.path.dirname(args.library), "libVeskData.so*")):
        os.symlink(os.path.realpath(library), os.path.join(root, "dist", "linux", os.path.basename(library)))
    os.symlink(args.tool, os.path.join(root, "dist", "linux", "vesk"))


def sales(root, november=(1310, 990, 15)):
    write(os.path.join(root, "sales.vsk"), data_file(COLORS, [(2026, 11, list(november))]))


def november(root):
    """2026-11 of sales.vsk, as the tool dumps it."""
    out, _ = run(["dist/linux/vesk", "dump", "sales.vsk", "--format", "csv"], root)
    for line in out.splitlines():
        if line.startswith("2026-11,"):
            return [int(v) for v in line.split(",")[1:]]
    return None


def library_says(library, path, cwd):
    """The message VeskLastError gives after a read-write VeskOpen of path."""
    vesk = ctypes.CDLL(library)
    message = ctypes.create_string_buffer(512)
    here = os.getcwd()
    os.chdir(cwd)
    try:
        vesk.VeskOpen(path.encode(), 1)
        vesk.VeskLastError(message, len(message))
        vesk.VeskClose(0)
    finally:
        os.chdir(here)
    return message.value.decode()


def check_c(args, blocks):
    root = fresh(os.path.join(args.work, "c"))
    make_dist(root, args)
    write(os.path.join(root, "host.c"), block(blocks, "host.c").encode())
    run(["gcc", "-std=c89", "-pedantic", "-Wall", "-Wextra", "-Werror", "-Idist/include", "-c", "host.c",
         "-o", "host-c89.o"], root, what="host.c as C89")
    sales(root)
    out, _ = run(block(blocks, "link-linux.sh"), root, shell=True, what="the Linux link line and its run")
    expect("sales.vsk: 2026-11 of the first of 3 colours is now 2560" in out, f"host printed: {out}")
    out, _ = run(["./host", "sales.vsk"], root)
    expect("is now 3810" in out, f"the second run did not read the first's save: {out}")
    expect(november(root) == [3810, 990, 15], f"sales.vsk holds {november(root)} for 2026-11")
    expect(os.path.exists(os.path.join(root, "sales.vsk.old")), "no sales.vsk.old after the save")

    write(os.path.join(root, "empty.vsk"), b"")
    seen = set()
    for name in ("missing.vsk", "empty.vsk"):
        why = library_says(args.library, name, root)
        _, err = run(["./host", name], root, expect=1)
        expect(err == f"{name}: cannot open: {why}\n", f"host on {name} printed {err!r}, the library says {why!r}")
        seen.add(why)
    expect(len(seen) == 2 and "" not in seen, f"a missing and an empty file are told apart: {seen}")


def check_cpp(args, blocks):
    root = fresh(os.path.join(args.work, "cpp"))
    make_dist(root, args)
    write(os.path.join(root, "app.cpp"), block(blocks, "app.cpp").encode())
    linux = os.path.join(root, "dist", "linux")
    # C++11, and C++11 as MSVC tells it (_MSVC_LANG; its __cplusplus stays
    # 199711L), stop at VeskData.hpp's own message.
    for standard in (["-std=c++11"], ["-std=c++17", "-D_MSVC_LANG=201103L"]):
        _, err = run(["g++", *standard, "-fsyntax-only", "-Idist/include", "app.cpp"], root, expect=1,
                     what="app.cpp with " + " ".join(standard))
        expect("#error \"VeskData.hpp needs C++14 or later" in err, f"{standard} was refused otherwise:\n{err}")
    sales(root)
    value = 1310
    for standard in ("c++14", "c++17"):
        program = "./app-" + standard
        run(["g++", "-std=" + standard, "-pedantic", "-Wall", "-Wextra", "-Werror", "-Idist/include", "app.cpp",
             "-Ldist/linux", "-lVeskData", "-Wl,-rpath," + linux, "-o", program], root, what="app.cpp as " + standard)
        out, _ = run([program, "sales.vsk"], root)
        value += 100
        expect(out == "North\nSouth\nEast\n", f"{program} printed {out!r}")
        expect(november(root) == [value, 990, 15], f"after {program} sales.vsk holds {november(root)}")
    run(block(blocks, "link-app.sh"), root, shell=True, what="the C++ build line and its run")
    expect(november(root) == [value + 100, 990, 15], f"after ./app sales.vsk holds {november(root)}")

    why = library_says(args.library, "missing.vsk", root)
    _, err = run(["./app-c++14", "missing.vsk"], root, expect=1)
    expect(why in err and "try again later" not in err, f"app on a missing file printed {err!r}; the library: {why!r}")
    # Another writer: the writer's lock is held as a second program would, an
    # open-file-description write lock on the byte at 2 GiB - 1, past any data
    # (a struct flock of this 64-bit build: type, whence, start, length, pid).
    holder = os.open(os.path.join(root, "sales.vsk"), os.O_RDWR)
    try:
        fcntl.fcntl(holder, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0x7FFFFFFF, 1, 0))
        why = library_says(args.library, "sales.vsk", root)
        _, err = run(["./app-c++17", "sales.vsk"], root, expect=1)
    finally:
        os.close(holder)
    expect(why in err and "another program is saving sales.vsk; try again later" in err,
           f"app on a file another writer holds printed {err!r}; the library: {why!r}")


def check_installed(args, blocks):
    root = fresh(os.path.join(args.work, "installed"))
    prefix = os.path.join(root, "opt", "veskdata")

    def here(text):
        return text.replace("build/linux", args.build).replace("/opt/veskdata", prefix)

    run(here(block(blocks, "install.sh")), root, shell=True, what="the install line")
    write(os.path.join(root, "host.c"), block(blocks, "host.c").encode())
    # No dist/ here: the programs can only use the installed library.
    write(os.path.join(root, "sales.vsk"), data_file(COLORS, [(2026, 11, [1310, 990, 15])]))

    project = fresh(os.path.join(root, "app"))
    shutil.copy(os.path.join(root, "host.c"), project)
    write(os.path.join(project, "CMakeLists.txt"),
          ("cmake_minimum_required(VERSION 3.16)\nproject(app C)\n" + block(blocks, "find-package.cmake")).encode())
    run(["cmake", "-S", project, "-B", os.path.join(project, "build"), "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + prefix],
        root, what="find_package(VeskData)")
    run(["cmake", "--build", os.path.join(project, "build")], root)
    out, _ = run([os.path.join(project, "build", "app"), "sales.vsk"], root, what="the find_package program")
    expect("is now 2560" in out, f"the find_package program printed {out!r}")

    out, _ = run(here(block(blocks, "pkg-config.sh")), root, shell=True, what="the pkg-config line and its run")
    expect("is now 3810" in out, f"the pkg-config program printed {out!r}")


def run_session(root, blocks, name):
    """Runs each $ line of the session marked name in root and compares what
    it prints; a `cat FILE` line shows a file the session reads, so its lines
    are written into FILE instead."""
    steps, command = [], None
    for line in block(blocks, name).splitlines():
        if line.startswith("$ "):
            command = line[2:]
            steps.append((command, []))
        else:
            expect(command, f"the session starts with output: {line}")
            steps[-1][1].append(line)
    expect(all(c.startswith(("dist/linux/vesk ", "cat ")) for c, _ in steps),
           "every command of the session runs dist/linux/vesk or shows a file")
    for command, shown in steps:
        expected = "".join(line + "\n" for line in shown)
        if command.startswith("cat "):
            write(os.path.join(root, command[4:]), expected.encode())
            continue
        out, err = run(command, root, shell=True)
        expect(out == expected and err == "",
               f"$ {command}\nprinted:\n{out}{err}\n{page_of(blocks, name)} shows:\n{expected}")
    print(f"{len(steps)} commands of the session {name} print what {page_of(blocks, name)} shows")


def check_session(args, blocks):
    root = fresh(os.path.join(args.work, "session"))
    make_dist(root, args)
    run_session(root, blocks, "vesk-session")


def check_first(args, blocks):
    """The README's first steps in one folder, as a newcomer takes them: the
    session makes sales.vsk, which the C and C++ examples then read."""
    root = fresh(os.path.join(args.work, "first"))
    make_dist(root, args)
    run_session(root, blocks, "first-session")
    write(os.path.join(root, "first.c"), block(blocks, "first.c").encode())
    write(os.path.join(root, "first.cpp"), block(blocks, "first.cpp").encode())
    run(["gcc", "-std=c89", "-pedantic", "-Wall", "-Wextra", "-Werror", "-Idist/include", "-c", "first.c",
         "-o", "first-c89.o"], root, what="first.c as C89")
    run(["g++", "-std=c++14", "-pedantic", "-Wall", "-Wextra", "-Werror", "-Idist/include", "-c", "first.cpp",
         "-o", "first-cxx14.o"], root, what="first.cpp as C++14")
    shown = block(blocks, "first-output")
    for program, lines in (("first-c", "first-c.sh"), ("first-cpp", "first-cpp.sh")):
        out, _ = run(block(blocks, lines), root, shell=True, what=f"{lines}: the build line and its run")
        expect(out == shown, f"{lines} printed {out!r}; {page_of(blocks, lines)} shows {shown!r}")
        # The same program without sales.vsk tells why, in the library's words.
        why = library_says(args.library, "missing.vsk", root)
        _, err = run(["./" + program, "missing.vsk"], root, expect=1)
        expect(why and why in err, f"{program} on a missing file printed {err!r}; the library says {why!r}")


# --- Python and .NET -------------------------------------------------------------

# Debian's Python first, as on a plain Debian 12, whatever else the PATH holds.
DEBIAN_PATH = "/usr/bin:" + os.environ.get("PATH", "")


def copy_python(root, args):
    """python/ of the tree as the repository holds it."""
    shutil.copytree(os.path.join(args.source, "python"), os.path.join(root, "python"),
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))


def check_python(args, blocks):
    """first.py run from the top of the tree through the README's line; then
    the install line of docs/hosts.md into a venv, whose Python runs first.py
    once dist/ is gone: the installed package carries its library."""
    os.environ["PATH"] = DEBIAN_PATH
    root = fresh(os.path.join(args.work, "python"))
    make_dist(root, args)
    copy_python(root, args)
    sales(root)
    write(os.path.join(root, "first.py"), block(blocks, "first.py").encode())
    shown = block(blocks, "first-output")
    out, _ = run(block(blocks, "first-py.sh"), root, shell=True, what="first-py.sh")
    expect(out == shown, f"first-py.sh printed {out!r}; {page_of(blocks, 'first-py.sh')} shows {shown!r}")
    why = library_says(args.library, "missing.vsk", root)
    _, err = run(block(blocks, "first-py.sh").replace("sales.vsk", "missing.vsk"), root, shell=True, expect=1)
    expect(why and err == f"missing.vsk: {why}\n", f"first.py on a missing file printed {err!r}; the library: {why!r}")

    # The tour of the package's calls, on sales.vsk, changes it as it says.
    write(os.path.join(root, "python-tour.py"), block(blocks, "python-tour.py").encode())
    run(["env", "PYTHONPATH=python", "python3", "python-tour.py"], root, what="python-tour.py")
    out, _ = run(["dist/linux/vesk", "dump", "sales.vsk", "--format", "csv"], root)
    expect("2026-12,1400,1010,20" in out.splitlines() and os.path.exists(os.path.join(root, "sales.vsk.old")),
           f"after python-tour.py sales.vsk holds:\n{out}")
    sales(root)

    # Two files at once, on two files whose first colour holds 1310 and 990.
    write(os.path.join(root, "north.vsk"), data_file(COLORS, [(2026, 11, [1310, 1, 2])]))
    write(os.path.join(root, "south.vsk"), data_file(COLORS, [(2026, 10, [5, 5, 5]), (2026, 11, [990, 3, 4])]))
    write(os.path.join(root, "two-files.py"), block(blocks, "two-files.py").encode())
    out, _ = run(["env", "PYTHONPATH=python", "python3", "two-files.py"], root, what="two-files.py")
    side_by_side = block(blocks, "two-files-output")
    expect(out == side_by_side,
           f"two-files.py printed {out!r}; {page_of(blocks, 'two-files-output')} shows {side_by_side!r}")

    # Frames and back: what it prints is what its comment says, and the
    # file holds what it stored.
    frames = block(blocks, "python-frames.py")
    write(os.path.join(root, "python-frames.py"), frames.encode())
    out, _ = run(["env", "PYTHONPATH=python", "python3", "python-frames.py"], root, what="python-frames.py")
    said = re.search(r"^ *print\(.*\) +# (.*)$", frames, re.M)
    expect(said and out == said.group(1) + "\n", f"python-frames.py printed {out!r}; its comment says "
           f"{said and said.group(1)!r}")
    out, _ = run(["dist/linux/vesk", "dump", "sales.vsk", "--format", "csv"], root)
    expect({"2026-09,880,700,10", "2026-11,1441,990,15"} <= set(out.splitlines()),
           f"after python-frames.py sales.vsk holds:\n{out}")
    sales(root)

    # The install line works whatever python3 comes first on the PATH (as
    # pyenv puts its own there): here one that cannot build the package.
    other = os.path.join(root, "other-python")
    os.makedirs(other)
    write(os.path.join(other, "python3"), b"#!/bin/sh\necho 'not Debian\'s python3, first on the PATH' >&2\nexit 1\n")
    os.chmod(os.path.join(other, "python3"), 0o755)
    os.environ["PATH"] = other + os.pathsep + DEBIAN_PATH
    run(block(blocks, "python-install.sh"), root, shell=True, what="python-install.sh with another python3 first")
    os.environ["PATH"] = DEBIAN_PATH
    venv = [line.split()[-1] for line in block(blocks, "python-install.sh").splitlines() if " venv " in line]
    expect(len(venv) == 1, "python-install.sh makes no venv, or several")
    os.rename(os.path.join(root, "dist"), os.path.join(root, "dist-gone"))
    elsewhere = fresh(os.path.join(args.work, "python-elsewhere"))
    sales(elsewhere)
    out, _ = run([os.path.join(root, venv[0], "bin", "python"), os.path.join(root, "first.py"), "sales.vsk"],
                 elsewhere, what="first.py through the installed package, with no dist/")
    expect(out == shown, f"the installed package printed {out!r}")
    # Its version, as the package and its metadata give it, is the header's.
    with open(os.path.join(args.include, "VeskData.h"), encoding="ascii") as f:
        header = f.read()
    version = ".".join(re.search(rf"^#define VESK_VERSION_{part} (\d+)$", header, re.M).group(1)
                       for part in ("MAJOR", "MINOR", "PATCH"))
    out, _ = run([os.path.join(root, venv[0], "bin", "python"), "-c",
                  "import importlib.metadata, veskdata; print(veskdata.__version__, "
                  "importlib.metadata.version('veskdata'))"], elsewhere, what="the installed package's version")
    expect(out == f"{version} {version}\n", f"the installed package says it is {out!r}; VeskData.h gives {version}")


def check_dotnet(args, blocks):
    """first.cs built and run through the README's lines."""
    root = fresh(os.path.join(args.work, "dotnet"))
    make_dist(root, args)
    os.makedirs(os.path.join(root, "hosts", "dotnet"))
    shutil.copy(os.path.join(args.source, "hosts", "dotnet", "VeskData.cs"), os.path.join(root, "hosts", "dotnet"))
    sales(root)
    write(os.path.join(root, "first.cs"), block(blocks, "first.cs").encode())
    lines = block(blocks, "first-cs.sh").strip().splitlines()
    shown = block(blocks, "first-output")
    out, _ = run("\n".join(lines), root, shell=True, what="first-cs.sh")
    expect(out == shown, f"first-cs.sh printed {out!r}; {page_of(blocks, 'first-cs.sh')} shows {shown!r}")
    why = library_says(args.library, "missing.vsk", root)
    _, err = run(lines[-1].replace("sales.vsk", "missing.vsk"), root, shell=True, expect=1)
    expect(why and err == f"missing.vsk: {why}\n", f"first.cs on a missing file printed {err!r}; the library: {why!r}")


# --- Listing every month ---------------------------------------------------------

# Each language's listing, shown as the lines a program writes with a file
# open, goes into a program that opens the file named on its command line.
MONTH_PROGRAMS = {
    "months.c": ("months.c", "#include <stdio.h>\n#include \"VeskData.h\"\n\nint main(int argc, char **argv)\n{\n"
                 "    if (argc < 2 || VeskOpen(argv[1], 0) != VESK_OK) return 1;\n    {\n{body}    }\n"
                 "    VeskClose(0);\n    return 0;\n}\n", 8),
    "months.cpp": ("months.cpp", "#include <iostream>\n#include \"VeskData.hpp\"\n\nint main(int argc, char** argv) {\n"
                   "    if (argc < 2) return 2;\n    vesk::File file(argv[1]);\n{body}    return 0;\n}\n", 4),
    "months.py": ("months.py", "import sys\nimport veskdata\n\nwith veskdata.open(sys.argv[1]) as f:\n{body}", 4),
    "months.cs": ("months.cs", "using System;\nusing VeskData;\n\nstatic class Months\n{\n"
                  "    static void Main(string[] args)\n    {\n        using (VeskFile file = VeskFile.Open(args[0])) {\n"
                  "{body}        }\n    }\n}\n", 12),
}


def month_program(blocks, name, folder):
    """The program around the listing marked name, written into folder."""
    file_name, template, indent = MONTH_PROGRAMS[name]
    body = "".join(" " * indent + line + "\n" for line in block(blocks, name).splitlines())
    write(os.path.join(folder, file_name), template.replace("{body}", body).encode())
    return file_name


def months_file(folder):
    """A file whose months lie far apart: the first and the last a file can hold."""
    write(os.path.join(folder, "months.vsk"), data_file(COLORS, [(65535, 12, [4, 5, 6]), (2026, 11, [1310, 990, 15]),
                                                                 (0, 1, [0, 0, 0])]))


def check_months(args, blocks):
    """The listings of docs/hosts.md in C (as C89), C++, Python and, given
    mcs and mono, C#: each prints what the page shows."""
    os.environ["PATH"] = DEBIAN_PATH
    root = fresh(os.path.join(args.work, "months"))
    make_dist(root, args)
    copy_python(root, args)
    months_file(root)
    shown = block(blocks, "months-output")
    linux = os.path.join(root, "dist", "linux")
    programs = [
        (month_program(blocks, "months.c", root),
         ["gcc", "-std=c89", "-pedantic", "-Wall", "-Wextra", "-Werror", "-Idist/include", "months.c", "-Ldist/linux",
          "-lVeskData", "-Wl,-rpath," + linux, "-o", "months-c"], ["./months-c"]),
        (month_program(blocks, "months.cpp", root),
         ["g++", "-std=c++14", "-pedantic", "-Wall", "-Wextra", "-Werror", "-Idist/include", "months.cpp",
          "-Ldist/linux", "-lVeskData", "-Wl,-rpath," + linux, "-o", "months-cpp"], ["./months-cpp"]),
        (month_program(blocks, "months.py", root), None, ["env", "PYTHONPATH=python", "python3", "months.py"]),
    ]
    if args.mcs and args.mono:
        shutil.copy(os.path.join(args.source, "hosts", "dotnet", "VeskData.cs"), root)
        programs.append((month_program(blocks, "months.cs", root),
                         [args.mcs, "-warnaserror", "-out:months-cs.exe", "months.cs", "VeskData.cs"],
                         ["env", "LD_LIBRARY_PATH=" + linux, args.mono, "months-cs.exe"]))
    for name, build, start in programs:
        if build:
            run(build, root, what=name)
        out, _ = run(start + ["months.vsk"], root, what=name)
        expect(out == shown, f"{name} printed {out!r}; {page_of(blocks, name)} shows {shown!r}")
    print("listed in " + ", ".join(name for name, _, _ in programs))


# --- Two files at once -----------------------------------------------------------

def check_two_files(args, blocks):
    """The examples of two files at once: C as C89 and C++ as C++14, built as
    the page's programs are, and C# through its own lines, each run beside
    north.vsk and south.vsk; then with south.vsk missing, where each must
    print the library's reason and exit 1."""
    root = fresh(os.path.join(args.work, "two-files"))
    make_dist(root, args)
    linux = os.path.join(root, "dist", "linux")
    write(os.path.join(root, "north.vsk"), data_file(COLORS, [(2026, 11, [1310, 1, 2])]))
    write(os.path.join(root, "south.vsk"), data_file(["South", "West"], [(2026, 10, [5, 5]), (2026, 11, [990, 3])]))
    for name in ("two-files.c", "two-files.cpp"):
        write(os.path.join(root, name), block(blocks, name).encode())
    run(["gcc", "-std=c89", "-pedantic", "-Wall", "-Wextra", "-Werror", "-Idist/include", "two-files.c",
         "-Ldist/linux", "-lVeskData", "-Wl,-rpath," + linux, "-o", "two-files-c"], root, what="two-files.c as C89")
    run(["g++", "-std=c++14", "-pedantic", "-Wall", "-Wextra", "-Werror", "-Idist/include", "two-files.cpp",
         "-Ldist/linux", "-lVeskData", "-Wl,-rpath," + linux, "-o", "two-files-cpp"], root,
        what="two-files.cpp as C++14")
    programs = {"two-files.c": "./two-files-c", "two-files.cpp": "./two-files-cpp"}
    if args.mcs and args.mono:
        os.makedirs(os.path.join(root, "hosts", "dotnet"))
        shutil.copy(os.path.join(args.source, "hosts", "dotnet", "VeskData.cs"), os.path.join(root, "hosts", "dotnet"))
        write(os.path.join(root, "two-files.cs"), block(blocks, "two-files.cs").encode())
        lines = block(blocks, "two-files-cs.sh").strip().splitlines()
        run(lines[0], root, shell=True, what="two-files-cs.sh: " + lines[0])
        programs["two-files.cs"] = lines[-1]
    shown = block(blocks, "two-files-output")
    for name, program in programs.items():
        out, _ = run(program, root, shell=True, what=name)
        expect(out == shown, f"{name} printed {out!r}; {page_of(blocks, 'two-files-output')} shows {shown!r}")
    os.remove(os.path.join(root, "south.vsk"))
    why = library_says(args.library, "south.vsk", root)
    for name, program in programs.items():
        out, err = run(program, root, shell=True, expect=1, what=name + " without south.vsk")
        expect(out == "" and why and why in err, f"{name} without south.vsk printed {out!r} {err!r}; "
                                                 f"the library says {why!r}")
    print("two files at once in " + ", ".join(programs))


def main():
    parts = {"first": check_first, "c": check_c, "cpp": check_cpp, "installed": check_installed,
             "session": check_session, "python": check_python, "dotnet": check_dotnet, "months": check_months,
             "two-files": check_two_files}
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=parts)
    for option in ("--source", "--include", "--library", "--tool", "--build", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--mcs")
    parser.add_argument("--mono")
    args = parser.parse_args()
    args.library, args.tool, args.build = (os.path.realpath(p) for p in (args.library, args.tool, args.build))
    parts[args.part](args, marked_blocks(args.source))
    print(f"{args.part}: built and ran as written")


if __name__ == "__main__":
    main()
