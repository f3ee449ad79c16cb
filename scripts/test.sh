#!/usr/bin/env bash
# Builds zorq with its C++ tests, installs the module, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
python3 -m pip install -q --disable-pip-version-check --no-build-isolation \
  --config-settings=cmake.define.ZORQ_TESTS=ON \
  --config-settings=build-dir=build/ci .
ctest --test-dir build/ci --output-on-failure -j "$jobs"
python3 -m pytest -q tests/python
