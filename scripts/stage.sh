# Shared by the test stages (sourced): the job count, a line per step, and
# the checkout's virtual environment (made by setup.sh) first on PATH, so
# that python3, pip, CMake and Ninja are the ones installed there.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${ZORQ_JOBS:-$(nproc 2>/dev/null || echo 2)}

step() { echo "--> $*"; }

if [ ! -x .venv/bin/python ]; then
  echo "no virtual environment in .venv: run scripts/setup.sh and scripts/setup_tests.sh first" >&2
  exit 2
fi
export VIRTUAL_ENV="$PWD/.venv"
export PATH="$VIRTUAL_ENV/bin:$PATH"
python=$VIRTUAL_ENV/bin/python

# The ten seeded melt relaxations take minutes each under emulation and the
# address sanitizer; the native and thread-sanitizer stages run them, the
# others leave them out.
slow_tests='^TenBuilds/MeltRelaxation\.'
