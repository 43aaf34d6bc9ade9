# Sourced by the benchmarks: what /proc tells of a running process, read from outside it.
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }                      # CPU time, ns
voluntary() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; } # wakeups
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
rollup_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/smaps_rollup"; } # PID Rss|Pss
written() { awk '$1 == "wchar:" { print $2 }' "/proc/$1/io"; }              # bytes written
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
