# Shared by the test stages (sourced): the job count, a line per step, and
# the checkout's virtual environment (made by setup.sh) first on PATH, so
# that python3, pip, CMake and Ninja are the ones installed there.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${ZORQ_JOBS:-$(nproc 2>/dev/null || echo 2)}

step() { echo "--> $*"; }

# sanitized_build DIR FLAGS: configures and builds the core and the C++
# tests alone (no Python module, no benchmarks) in DIR, compiled and linked
# with FLAGS, which name the optimisation level and the sanitizers.
sanitized_build() {
  local dir=$1 flags=$2
  step "configuring the sanitized build ($dir)"
  cmake -S . -B "$dir" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Sanitized \
    -DCMAKE_CXX_FLAGS_SANITIZED="-g1 -fno-omit-frame-pointer $flags" \
    -DCMAKE_EXE_LINKER_FLAGS_SANITIZED="$flags" \
    -DZORQ_TESTS=ON -DZORQ_PYTHON=OFF -DZORQ_BENCH=OFF
  step "building the core and the C++ tests ($jobs jobs; a few minutes)"
  cmake --build "$dir" -j "$jobs"
}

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
