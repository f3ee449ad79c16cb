#!/usr/bin/env bash
# CPython: the module and the C++ tests in build/ci, then ctest and pytest.
set -euo pipefail
source "$(dirname "$0")/stage.sh"
step "building and installing the module with the C++ tests (build/ci, $jobs jobs; a few minutes)"
"$python" -m pip install -q --disable-pip-version-check --no-build-isolation \
  --config-settings=cmake.define.ZORQ_TESTS=ON --config-settings=build-dir=build/ci \
  --config-settings=build.tool-args=-j"$jobs" .
step "C++ tests (ctest)"
ctest --test-dir build/ci --output-on-failure -j "$jobs"
step "Python tests (pytest)"
"$python" -m pytest -q tests/python
