# Sourced by bench/x11_vs_xclock.sh --start: what a start costs beside a bare XCB client, dclock
# and xclock, at the scales 1, 1.5, 2 and 3. The peers do not scale. Whole scales come from
# GDK_SCALE; 1.5 from Xft.dpi 144 on an X server of its own, as the clock follows a change of
# Xft.dpi live and the peers' fonts would grow with it. The clients of a run start 3 s apart and
# run side by side; RUNS runs; medians. Per client:
#   cpu2     CPU time by 2 s after exec (schedstat), ms
#   faults   minor and major page faults by 2 s after exec
#   bytes2   bytes written to the X server by 2 s after exec (the face and the icon)
#   RSS, PSS, private dirty (PD)   from /proc/PID/smaps_rollup at 10 s and LATE s after exec, KiB
# With ZEGAR_BEFORE (another build of the clock), its rows at each scale come beside, in the
# same runs.

faults() { awk '{ print $10 + $12 }' "/proc/$1/stat"; }

# start_one NAME DISPLAY COMMAND...: one client, its row appended to $START_ROWS.
start_one() {
  local name=$1 display=$2 t0 launched pid cpu2 f2 b2 r10 p10 d10 rl pl dl
  shift 2
  t0=$(date +%s%N)
  launched=$(DISPLAY=$display "$PROBE" launch "$@")
  pid=$(awk '$1 == "pid" { print $2 }' <<<"$launched")
  until_s() {
    sleep "$(awk -v t0="$t0" -v at="$1" -v now="$(date +%s%N)" \
      'BEGIN { s = at - (now - t0) / 1e9; print (s > 0 ? s : 0) }')"
  }
  until_s 2
  cpu2=$(awk -v n="$(cpu_ns "$pid")" 'BEGIN { printf "%.1f", n / 1e6 }')
  f2=$(faults "$pid")
  b2=$(written "$pid")
  until_s 10
  r10=$(rollup_kb "$pid" Rss) p10=$(rollup_kb "$pid" Pss) d10=$(rollup_kb "$pid" Private_Dirty)
  until_s "$START_LATE"
  rl=$(rollup_kb "$pid" Rss) pl=$(rollup_kb "$pid" Pss) dl=$(rollup_kb "$pid" Private_Dirty)
  stop "$pid"
  echo "$name $cpu2 $f2 $b2 $r10 $p10 $d10 $rl $pl $dl" >>"$START_ROWS"
}

# start_cost RUNS DISPLAY DISPLAY_AT_1.5
start_cost() {
  local runs=$1 plain=$2 dense=$3 run
  START_ROWS=$(mktemp)
  local clients=(bare dclock xclock zegar@1 zegar@1.5 zegar@2 zegar@3)
  if [[ -n ${ZEGAR_BEFORE:-} ]]; then clients+=(before@1 before@1.5 before@2 before@3); fi
  for ((run = 0; run < runs; run++)); do
    local jobs=()
    start_one bare "$plain" "$BARE" & jobs+=($!); sleep 3
    start_one dclock "$plain" dclock & jobs+=($!); sleep 3
    start_one xclock "$plain" xclock -digital -update 1 & jobs+=($!); sleep 3
    start_one zegar@1 "$plain" env GDK_SCALE=1 "$ZEGAR" & jobs+=($!); sleep 3
    start_one zegar@1.5 "$dense" env -u GDK_SCALE "$ZEGAR" & jobs+=($!); sleep 3
    start_one zegar@2 "$plain" env GDK_SCALE=2 "$ZEGAR" & jobs+=($!); sleep 3
    start_one zegar@3 "$plain" env GDK_SCALE=3 "$ZEGAR" & jobs+=($!)
    if [[ -n ${ZEGAR_BEFORE:-} ]]; then
      sleep 3
      start_one before@1 "$plain" env GDK_SCALE=1 "$ZEGAR_BEFORE" & jobs+=($!); sleep 3
      start_one before@1.5 "$dense" env -u GDK_SCALE "$ZEGAR_BEFORE" & jobs+=($!); sleep 3
      start_one before@2 "$plain" env GDK_SCALE=2 "$ZEGAR_BEFORE" & jobs+=($!); sleep 3
      start_one before@3 "$plain" env GDK_SCALE=3 "$ZEGAR_BEFORE" & jobs+=($!)
    fi
    wait "${jobs[@]}"
    echo "run $((run + 1)) of $runs measured" >&2
  done
  printf '\n%-10s %8s %7s %8s %8s %8s %8s %8s %8s %8s\n' "median" "cpu2 ms" "faults" "bytes2" \
    "RSS10" "PSS10" "PD10" "RSS$START_LATE" "PSS$START_LATE" "PD$START_LATE"
  local name col
  for name in "${clients[@]}"; do
    printf '%-10s' "$name"
    for col in 2 3 4 5 6 7 8 9 10; do
      printf ' %8s' "$(awk -v n="$name" -v c="$col" '$1 == n { print $c }' "$START_ROWS" | median)"
    done
    printf '\n'
  done
  echo "(medians of $runs runs; KiB; the late read at $START_LATE s after exec)"
  rm -f "$START_ROWS"
}
