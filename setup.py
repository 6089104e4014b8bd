"""Builds the extension of the Python module with the project's CMake build
(python/CMakeLists.txt) for the interpreter running this script, and
packages it with python/zentrova/. See pyproject.toml."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Zentrova VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """The extension from CMake: only the target _zentrova and what it needs
    (the library), no tests or benchmarks."""

    def build_extension(self, ext):
        work = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("JOBS", str(os.cpu_count() or 2))
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(work), "-DCMAKE_BUILD_TYPE=Release",
             f"-DPython3_EXECUTABLE={sys.executable}", "-DZENTROVA_TESTS=OFF",
             "-DZENTROVA_BENCH=OFF"],
            check=True,
        )
        subprocess.run(["cmake", "--build", str(work), "--target", "_zentrova", "-j", jobs],
                       check=True)
        built = next((work / "python" / "zentrova").glob("_zentrova*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


(ROOT / "build-pip").mkdir(exist_ok=True)
setup(
    version=project_version(),
    packages=["zentrova"],
    package_dir={"": "python"},
    ext_modules=[Extension("zentrova._zentrova", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the CMake build directories (build*/, ignored by git).
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
