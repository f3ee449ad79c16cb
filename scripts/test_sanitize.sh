#!/usr/bin/env bash
# Builds the C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/asan (no Python module, no benchmarks) and runs them; the first
# report of either ends its test with a failure.
set -euo pipefail
source "$(dirname "$0")/stage.sh"
# -O1 keeps the build and the run short on a two-core machine.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
step "configuring the sanitizer build (build/asan)"
cmake -S . -B build/asan -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1 -fno-omit-frame-pointer $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="$sanitize" \
  -DZORQ_TESTS=ON -DZORQ_PYTHON=OFF -DZORQ_BENCH=OFF
step "building the core and the C++ tests ($jobs jobs; a few minutes)"
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
step "C++ tests under the sanitizers (ctest)"
ctest --test-dir build/asan --output-on-failure -j "$jobs" -E "$slow_tests"
