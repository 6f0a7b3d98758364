"""Builds the veskdata package with the libraries of the tree it lies in:
what ./scripts/build put in dist/ is copied into the package, so that an
installed package finds its library wherever the tree goes. Without dist/
the package looks for the library at run time (see veskdata/_library.py)."""

import glob
import os
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
DIST = os.path.join(os.path.dirname(HERE), "dist")
LIBRARIES = {"linux": "libVeskData.so.1", "win64": "VeskData.dll", "win32": "VeskData.dll"}


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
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


setup(cmdclass={"build_py": BuildWithLibraries})
