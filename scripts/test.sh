#!/usr/bin/env bash
# Installs what is missing, then runs every test suite, one stage after the
# other; each stage announces itself and the run stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=(cpython pypy armhf sanitize tsan format)

echo "==> setup: system packages, the .venv and PyPy venvs and their Python packages"
bash scripts/setup.sh
bash scripts/setup_tests.sh
for stage in "${stages[@]}"; do
  echo "==> $stage"
  SECONDS=0
  bash "scripts/test_$stage.sh"
  echo "==> $stage passed in ${SECONDS}s"
done
