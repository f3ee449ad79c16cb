#!/usr/bin/env bash
# Installs what building and running zorq needs on a Debian 12 machine: the
# compiler, libyaml and CLI11 from Debian, and a virtual environment .venv
# in the checkout, made with the python3 first on PATH, holding CMake,
# Ninja, pybind11, scikit-build-core and NumPy. scripts/setup_tests.sh adds
# what only the tests need.
set -euo pipefail
source "$(dirname "$0")/packages.sh"

native=$(dpkg --print-architecture)
system=(g++ pkg-config "libyaml-dev:$native" libcli11-dev)
# Debian's own Python makes virtual environments and builds extensions only
# with these; any other Python brings its own.
if [ "$(python3 -c 'import sys; print(sys.base_prefix)')" = /usr ]; then
  system+=(python3-venv python3-dev)
fi
apt_install "${system[@]}"

[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
pip_install "scikit-build-core>=0.10" "pybind11>=2.13,<3" "cmake>=3.25" ninja numpy
