# Sourced by the benchmarks: what /proc tells of a running process, read from outside it.
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }                      # CPU time, ns
voluntary() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; } # wakeups
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
rollup_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/smaps_rollup"; } # PID Rss|Pss
written() { awk '$1 == "wchar:" { print $2 }' "/proc/$1/io"; }              # bytes written
# The clock's shared memory: the mappings of the memfds it makes its buffers in, in KiB, and
# how many.
shm_of() {
  awk '/^[0-9a-f]+-[0-9a-f]+ .*\/memfd:zegar/ { n++; inside = 1; next }
       /^[0-9a-f]+-[0-9a-f]+ / { inside = 0 }
       inside && $1 == "Size:" { kb += $2 }
       END { printf "%d KiB in %d buffers", kb, n }' "/proc/$1/smaps"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Sets ZEGAR (the shipped program) and PROBE (x11_probe) unless both are given: a release build
# hardened as the packages are, in build/bench-x11.
bench_build() {
  if [[ -n ${ZEGAR:-} && -n ${PROBE:-} ]]; then return 0; fi
  cmake -S . -B build/bench-x11 -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEGAR_HARDEN=ON >/dev/null
  cmake --build build/bench-x11 --target zegar x11_probe >/dev/null
  ZEGAR=${ZEGAR:-build/bench-x11/bin/zegar}
  PROBE=${PROBE:-build/bench-x11/bin/x11_probe}
}

# Ends a process the benchmark started, and waits for it.
stop() {
  kill "$1" 2>/dev/null || true
  local i
  for ((i = 0; i < 100; i++)); do kill -0 "$1" 2>/dev/null && sleep 0.05; done
  wait "$1" 2>/dev/null || true
}
