# Shared by the test stages (sourced): the job count and a line per step.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${ZORQ_JOBS:-$(nproc 2>/dev/null || echo 2)}

step() { echo "--> $*"; }

# The ten seeded melt relaxations take minutes each under emulation and the
# sanitizers; the native stage runs them, the others leave them out.
slow_tests='^TenBuilds/MeltRelaxation\.'
