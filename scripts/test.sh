#!/usr/bin/env bash
# Installs what is missing, builds the concurrent HTTP test with
# ThreadSanitizer and runs it, then builds everything with AddressSanitizer
# and UBSan and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"

jobs="$(nproc)"

# ThreadSanitizer cannot be combined with AddressSanitizer, so it gets a build
# folder of its own, which builds and runs only the one binary that drives
# many threads through libcurl.
tsan_build="$here/build-tsan"
cmake -S "$here" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVARIN_TSAN=ON \
  -DTOLVARIN_BUILD_BENCH=OFF
cmake --build "$tsan_build" -j "$jobs" --target http_stress_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan_build" --output-on-failure -R '^BlockingHttpClientStress\.'

build="$here/build-test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVARIN_SANITIZE=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
