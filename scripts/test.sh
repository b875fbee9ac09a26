#!/usr/bin/env bash
# Installs what is missing, builds the concurrent HTTP test with
# ThreadSanitizer and runs it, then builds every test with AddressSanitizer
# and UBSan and runs them all. Prints the time of each phase as it ends and a
# table of them at the end, also when a step fails. The benchmarks are not
# built here: scripts/bench.sh builds them optimized and runs them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/build_env.sh"
. "$here/scripts/phases.sh"
TOLVARIN_PHASES="$(mktemp)"
export TOLVARIN_PHASES
ctest_log="$(mktemp)"
# The table comes after ctest's own closing lines, so those are repeated
# below it: a CI log is read from its end.
finish() {
  phase_summary
  grep -E '^[0-9]+% tests passed|^Total Test time' "$ctest_log" || true
  rm -f "$TOLVARIN_PHASES" "$ctest_log"
}
trap finish EXIT

"$here/scripts/setup.sh"

jobs="$(nproc)"
tsan_build="$here/build-tsan"
build="$here/build-test"

# ThreadSanitizer cannot be combined with AddressSanitizer, so it gets a build
# folder of its own, which builds and runs only the one binary that drives
# many threads through libcurl.
phase_begin configure
cmake -S "$here" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVARIN_TSAN=ON \
  -DTOLVARIN_BUILD_BENCH=OFF
# The engines' own builds get the cores this run may use (nproc follows
# taskset and CI's limits; CMake's own count does not).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVARIN_SANITIZE=ON \
  -DTOLVARIN_BUILD_BENCH=OFF -DTOLVARIN_WHISPER_JOBS="$jobs" -DTOLVARIN_LLAMA_SERVER_JOBS="$jobs"
phase_end

# Built once per machine and then taken from the build cache; a phase of its
# own so that a log shows whether this run paid for them.
phase_begin engines
cmake --build "$build" -j "$jobs" --target whisper_engine llama_server
phase_end

phase_begin build
cmake --build "$tsan_build" -j "$jobs" --target http_stress_tests
cmake --build "$build" -j "$jobs"
phase_end

phase_begin tests
# The Wayland tests run their desktop as an unprivileged user (the compositor
# refuses root), who must be able to pass through the folders above the
# build; a clone in a private temporary folder would stop it at the door.
# Only the search bit is added, and only where it is missing.
if [ "$(id -u)" -eq 0 ]; then
  p="$here"
  while [ "$p" != "/" ]; do
    if [ "$(( 0$(stat -c %a "$p") & 01 ))" -eq 0 ]; then chmod o+x "$p"; fi
    p="$(dirname "$p")"
  done
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan_build" --output-on-failure -R '^BlockingHttpClientStress\.'
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs" | tee "$ctest_log"
phase_end
