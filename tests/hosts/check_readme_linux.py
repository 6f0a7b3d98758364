"""Builds and runs the Linux host code that README.md and docs/*.md show, as
written, in a folder laid out as this tree is after ./scripts/build
(dist/include, dist/linux) but holding this build's library and tool, with
no LD_LIBRARY_PATH: a program that cannot find its library does not start,
and the check says so.

Usage: check_readme_linux.py PART --source TREE --include DIR --library LIB
       --tool VESK --build DIR --work DIR
TREE is the top of the source tree, whose README.md and docs/*.md hold the
blocks. PART is one of:
  first      the README's first steps: its vesk session, then first.c (also
             as C89) and first.cpp (also as C++14) built through its lines
             and run on the file the session made
  c          host.c as C89, the Linux link line, and the program run
  cpp        app.cpp with -std=c++11 (refused), c++14 and c++17, run
  installed  the install line, find_package and the pkg-config line
  session    the vesk tool's session, line by line"""

import argparse
import ctypes
import fcntl
import glob
import os
import shutil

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
    # Another writer: the writer's lock is held as a second program would.
    holder = os.open(os.path.join(root, "sales.vsk"), os.O_RDWR)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX)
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


def main():
    parts = {"first": check_first, "c": check_c, "cpp": check_cpp, "installed": check_installed,
             "session": check_session}
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=parts)
    for option in ("--source", "--include", "--library", "--tool", "--build", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    args.library, args.tool, args.build = (os.path.realpath(p) for p in (args.library, args.tool, args.build))
    parts[args.part](args, marked_blocks(args.source))
    print(f"{args.part}: built and ran as written")


if __name__ == "__main__":
    main()
