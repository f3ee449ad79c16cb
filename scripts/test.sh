#!/usr/bin/env bash
# Installs what is missing, then runs every test suite, one stage after the
# other; each stage announces itself and the run stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=(cpython pypy armhf sanitize format)

echo "==> setup: system packages, Python packages and the PyPy venv"
bash scripts/setup.sh
for stage in "${stages[@]}"; do
  echo "==> $stage"
  SECONDS=0
  bash "scripts/test_$stage.sh"
  echo "==> $stage passed in ${SECONDS}s"
done
