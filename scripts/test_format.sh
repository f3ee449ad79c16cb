#!/usr/bin/env bash
# Formatting: every C++ file as .clang-format lays it out.
set -euo pipefail
source "$(dirname "$0")/stage.sh"
step "C++ formatting ($(${CLANG_FORMAT:-clang-format-19} --version | sed 's/.*version \([0-9.]*\).*/clang-format \1/'))"
bash scripts/check_format.sh
