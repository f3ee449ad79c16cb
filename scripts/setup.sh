#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build and test zorq:
# for CPython, for PyPy (a venv under build/), for the armhf cross-build and
# for the format check.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" != "0" ] && command -v sudo >/dev/null 2>&1; then SUDO=sudo; fi

update_needed=0
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $SUDO dpkg --add-architecture armhf
  update_needed=1
fi
# Packages installed for both architectures are named with theirs.
native=$(dpkg --print-architecture)
need=()
for pkg in "libyaml-dev:$native" libcli11-dev "libgtest-dev:$native" \
           pypy3 pypy3-dev pypy3-venv clang-format-19 \
           g++-arm-linux-gnueabihf qemu-user-static libyaml-dev:armhf libgtest-dev:armhf; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  update_needed=1
fi
if [ "$update_needed" = 1 ]; then
  $SUDO apt-get update -qq
  if [ ${#need[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
  fi
fi

build_tools=("scikit-build-core>=0.10" "pybind11>=2.13,<3" "cmake>=3.25" ninja pytest)
python3 -m pip install -q --disable-pip-version-check "${build_tools[@]}" numpy ase rdkit

# PyPy gets its own venv; SciPy (for ASE) and RDKit publish no PyPy wheels,
# and NumPy is taken only as a binary wheel.
venv=build/pypy-venv
[ -x "$venv/bin/python" ] || pypy3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --disable-pip-version-check --only-binary numpy "${build_tools[@]}" numpy
