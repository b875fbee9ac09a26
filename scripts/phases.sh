# Sourced by the build scripts. phase_begin NAME ... phase_end times what runs
# between them and prints it in wall seconds and in CPU seconds (user and
# system of every process the script waited for, with their children). The
# CPU figure is the one to compare between runs on a machine that other work
# shares. With TOLVARIN_PHASES naming a file, each phase is also added there,
# so that phase_summary can print the totals of a whole run made of several
# scripts.

# Reads the CPU seconds that `times` wrote. `times` itself must run in this
# shell, never in a command substitution: a subshell's counters of its
# children start at zero.
phase_cpu_seconds() {
  awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.1f", t
  }' "$phase_times_file"
}

phase_begin() {
  phase_name="$1"
  phase_times_file="$(mktemp)"
  phase_started="$EPOCHREALTIME"
  times > "$phase_times_file"
  phase_cpu_started="$(phase_cpu_seconds)"
  echo "== phase $phase_name"
}

phase_end() {
  local wall cpu
  times > "$phase_times_file"
  wall="$(awk -v a="$phase_started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"
  cpu="$(awk -v a="$phase_cpu_started" -v b="$(phase_cpu_seconds)" 'BEGIN { printf "%.1f", b - a }')"
  rm -f "$phase_times_file"
  printf '== phase %s: %s s wall, %s s CPU\n' "$phase_name" "$wall" "$cpu"
  if [ -n "${TOLVARIN_PHASES:-}" ]; then
    printf '%s %s %s\n' "$phase_name" "$wall" "$cpu" >> "$TOLVARIN_PHASES"
  fi
  phase_name=""
}

# Prints the totals per phase, in the order the phases first ran, and the
# whole run; a phase cut short by a failure is closed first and marked.
phase_summary() {
  if [ -n "${phase_name:-}" ]; then
    local failed="$phase_name"
    phase_end
    echo "== phase $failed did not finish"
  fi
  [ -s "${TOLVARIN_PHASES:-}" ] || return 0
  echo "== time per phase on $(nproc) cores (seconds):"
  awk '
    !($1 in wall) { order[n++] = $1 }
    { wall[$1] += $2; cpu[$1] += $3; tw += $2; tc += $3 }
    END {
      printf "   %-10s %8s %8s\n", "phase", "wall", "CPU"
      for (i = 0; i < n; i++) printf "   %-10s %8.1f %8.1f\n", order[i], wall[order[i]], cpu[order[i]]
      printf "   %-10s %8.1f %8.1f\n", "total", tw, tc
    }' "$TOLVARIN_PHASES"
}
