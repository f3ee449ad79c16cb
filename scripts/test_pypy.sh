#!/usr/bin/env bash
# PyPy: the module alone, built and installed into build/pypy-venv (made by
# setup_tests.sh), then pytest; tests that need ASE or RDKit are skipped there.
set -euo pipefail
source "$(dirname "$0")/stage.sh"
python=build/pypy-venv/bin/python
step "building and installing the module for $("$python" -c 'import sys; print(sys.implementation.name, sys.version.split()[0])') (build/pypy, $jobs jobs)"
"$python" -m pip install -q --disable-pip-version-check --no-build-isolation \
  --config-settings=build-dir=build/pypy --config-settings=build.tool-args=-j"$jobs" .
step "Python tests (pytest)"
"$python" -m pytest -q -rs tests/python
