#!/usr/bin/env bash
# Builds the C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/asan and runs them; the first report of either ends its test
# with a failure.
set -euo pipefail
source "$(dirname "$0")/stage.sh"
# -O1 keeps the build and the run short on a two-core machine.
sanitized_build build/asan "-O1 -fsanitize=address,undefined -fno-sanitize-recover=all"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
step "C++ tests under the sanitizers (ctest)"
ctest --test-dir build/asan --output-on-failure -j "$jobs" -E "$slow_tests"
