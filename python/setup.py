"""Builds the veskdata package with the libraries of the tree it lies in:
what ./scripts/build put in dist/ is copied into the package, so that an
installed package finds its library wherever the tree goes. Without dist/
the package looks for the library at run time (see veskdata/_library.py).
The package's version is the library's, read from the tree's VeskData.h and
written into the installed package."""

import os
import runpy
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
DIST = os.path.join(os.path.dirname(HERE), "dist")
LIBRARIES = {"linux": "libVeskData.so.1", "win64": "VeskData.dll", "win32": "VeskData.dll"}

# veskdata/_version.py run alone, without the package it belongs to.
VERSION = runpy.run_path(os.path.join(HERE, "veskdata", "_version.py"))["__version__"]
if VERSION == "unknown":
    raise SystemExit("veskdata: no VeskData.h in include/ or dist/include/ beside python/, to give the version")


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        with open(os.path.join(self.build_lib, "veskdata", "_version.py"), "w", encoding="ascii") as f:
            f.write('"""The package\'s version: the library\'s, written by the install."""\n\n'
                    f'__version__ = "{VERSION}"\n')
        found = []
        for folder, name in LIBRARIES.items():
            source = os.path.join(DIST, folder, name)
            if os.path.isfile(source):
                target = os.path.join(self.build_lib, "veskdata", folder)
                os.makedirs(target, exist_ok=True)
                shutil.copyfile(os.path.realpath(source), os.path.join(target, name))
                found.append(folder)
        if found:
            print("veskdata: with the libraries of dist/" + ", dist/".join(found))
        else:
            print(f"veskdata: no library in {DIST} (run ./scripts/build first); "
                  "the package will look for one when it opens a file")


setup(version=VERSION, cmdclass={"build_py": BuildWithLibraries})
