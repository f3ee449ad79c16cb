#!/usr/bin/env bash
# Installs, on top of scripts/setup.sh, what only the test stages need:
# GoogleTest, the armhf cross-compiler with qemu and the armhf libraries,
# PyPy with a venv of its own under build/, clang-format 19, and pytest,
# ASE and RDKit in .venv. The sanitizer runtimes come with g++.
set -euo pipefail
source "$(dirname "$0")/packages.sh"

# Packages installed for both architectures are named with theirs.
native=$(dpkg --print-architecture)
apt_install "libgtest-dev:$native" pypy3 pypy3-dev pypy3-venv clang-format-19 \
  g++-arm-linux-gnueabihf qemu-user-static libyaml-dev:armhf libgtest-dev:armhf
pip_install pytest ase rdkit ruff

# SciPy (for ASE) and RDKit publish no PyPy wheels, and NumPy is taken only
# as a binary wheel.
pypy_venv=build/pypy-venv
[ -x "$pypy_venv/bin/python" ] || pypy3 -m venv "$pypy_venv"
"$pypy_venv/bin/python" -m pip install -q --disable-pip-version-check --only-binary numpy \
  "scikit-build-core>=0.10" "pybind11>=2.13,<3" "cmake>=3.25" ninja pytest numpy
