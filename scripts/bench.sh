#!/usr/bin/env bash
# Builds the benchmarks optimized (Release, no sanitizers) and runs them: all
# of them, or only those named, as in `bash scripts/bench.sh search_bench`.
# The test run leaves them out, since figures from a sanitized build say
# little.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/build_env.sh"
"$here/scripts/setup.sh"

benches=("$@")
if [ "${#benches[@]}" -eq 0 ]; then
  for source in "$here"/bench/*_bench.cpp; do
    benches+=("$(basename "$source" .cpp)")
  done
fi

build="$here/build-bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVARIN_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)" --target "${benches[@]}"
for bench in "${benches[@]}"; do
  echo "== $bench"
  "$build/bench/$bench"
done
