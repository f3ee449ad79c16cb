#!/usr/bin/env bash
# Builds the fuzz harnesses with clang 19 and runs one of them:
#   bash tests/fuzz/run.sh TARGET [SECONDS] [extra libFuzzer flags...]
# TARGET is mol, mol2, lammps, gro, recipe or query. The corpus grows in
# build/fuzz/corpus_TARGET; a crashing input is written to build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."
target=${1:?usage: run.sh TARGET [SECONDS]}
seconds=${2:-300}
shift $(( $# < 2 ? $# : 2 ))
cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null
cmake --build build/fuzz -j4 --target "fuzz_$target"
case $target in
  mol) seeds="tests/data/water_titled.mol" ;;
  mol2) seeds="tests/data/methanol_named.mol2" ;;
  lammps) seeds=$(ls tests/data/lammps_*.dump | paste -sd,) ;;
  gro) seeds=$(ls tests/data/*.gro | paste -sd,) ;;
  recipe) seeds=$(ls examples/*.yaml | paste -sd,) ;;
  query) seeds=$(ls tests/fuzz/seeds/query/* | paste -sd,) ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac
mkdir -p "build/fuzz/corpus_$target"
exec "build/fuzz/fuzz_$target" -max_total_time="$seconds" -seed_inputs="$seeds" -artifact_prefix=build/fuzz/ \
  -rss_limit_mb=2048 -max_len=65536 "$@" "build/fuzz/corpus_$target"
