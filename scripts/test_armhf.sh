#!/usr/bin/env bash
# 32-bit ARM (armv7, hard-float): the core libraries and their C++ tests
# cross-built in build/armhf, linked statically, run under qemu-arm-static.
set -euo pipefail
source "$(dirname "$0")/stage.sh"
step "configuring the cross-build (build/armhf)"
cmake -S . -B build/armhf -G Ninja --log-level=WARNING -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
  -DZORQ_PYTHON=OFF -DZORQ_TESTS=ON -DZORQ_STATIC=ON
step "building the core and the C++ tests ($jobs jobs; a few minutes)"
cmake --build build/armhf -j "$jobs"
step "C++ tests under qemu-arm-static (ctest)"
ctest --test-dir build/armhf --output-on-failure -j "$jobs" -E "$slow_tests"
