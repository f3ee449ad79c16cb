#!/usr/bin/env bash
# Builds the C++ tests with ThreadSanitizer in build/tsan and runs them, the
# melt relaxations included: the worker pool and the neighbour-list
# handover between threads rest on atomics, and the first race reported
# ends its test with a failure.
set -euo pipefail
source "$(dirname "$0")/stage.sh"
# The melt relaxations take most of the stage's time; -O2 runs them about a
# fifth faster than -O1.
sanitized_build build/tsan "-O2 -fsanitize=thread"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# ThreadSanitizer cannot follow a child forked from a threaded process that
# starts threads of its own: it ends the child ("starting new threads after
# multi-threaded fork is not supported"), so that one test is left out.
step "C++ tests under the thread sanitizer (ctest)"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -E '^Pool\.ForkedChildStartsWorkersOfTheParentsCount$'
