#!/usr/bin/env bash
# Names the C++ files (tracked, or new and not ignored) whose formatting
# differs from .clang-format, and fails if there is any; with --fix it
# rewrites them in place instead. clang-format is pinned to one major version
# because each version lays out some constructs differently.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format-19}

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check_format: $clang_format not found (scripts/setup_tests.sh installs it)" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files -z --cached --others --exclude-standard -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')

formatted=$(mktemp)
trap 'rm -f "$formatted"' EXIT
# Fills `differ` with the files whose formatted text is not their text.
find_differing() {
  differ=()
  for f in "${files[@]}"; do
    if ! "$clang_format" "$f" >"$formatted"; then
      echo "check_format: $clang_format failed on $f" >&2
      exit 2
    fi
    cmp -s "$formatted" "$f" || differ+=("$f")
  done
}

find_differing
if [ "$fix" = 1 ]; then
  # A braced table with trailing comments can take a few passes to settle.
  for _ in 1 2 3 4 5; do
    [ ${#differ[@]} -eq 0 ] && break
    "$clang_format" -i "${differ[@]}"
    find_differing
  done
fi
if [ ${#differ[@]} -gt 0 ]; then
  printf '%s\n' "${differ[@]}"
  if [ "$fix" = 1 ]; then
    echo "check_format: ${#differ[@]} files still change after five passes of $clang_format"
  else
    echo "check_format: ${#differ[@]} of ${#files[@]} files differ from .clang-format; scripts/check_format.sh --fix rewrites them"
  fi
  exit 1
fi
echo "check_format: all ${#files[@]} files match .clang-format"
