# Shared by the test stages (sourced): the job count and a line per step.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${ZORQ_JOBS:-$(nproc 2>/dev/null || echo 2)}

step() { echo "--> $*"; }
