#!/bin/bash
# What the user waits for, in a shown window on a real X server: the time from
# Alt+A to the editor's start (text file) and to the print preview's showing
# (printer), for generated configurations of aliases of 5 parameters each,
# beside the same request with the main window hidden. Each figure is the
# median of REPS runs of the built program, under an X server of its own.
#
# Usage: bench_window [-r REPS] [-s "SIZES"] [BUILD_DIR...]
# Every BUILD_DIR (one holding tarnel32 and libidapi32.so; default this build)
# is measured in the same run, turn by turn, so a baseline build and this one
# can be set side by side.
set -u
SRC='@CMAKE_SOURCE_DIR@'
SELF='@CMAKE_BINARY_DIR@'
PLUGINS='@BENCH_WINDOW_PLUGINS@'
REPS=3
SIZES="1000 10000"
while getopts r:s: opt; do
  case $opt in
    r) REPS=$OPTARG ;;
    s) SIZES=$OPTARG ;;
    *) echo "usage: $0 [-r REPS] [-s SIZES] [BUILD_DIR...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- "$SELF"
BUILDS=()
for b in "$@"; do
  [ -x "$b/tarnel32" ] && [ -f "$b/libidapi32.so" ] || { echo "no tarnel32 and libidapi32.so in $b" >&2; exit 2; }
  BUILDS+=("$(cd "$b" && pwd)")
done
[ -f "$PLUGINS/generic/libtarnelprobe.so" ] || { echo "probe plugin not built: $PLUGINS" >&2; exit 2; }

. "$SRC/tests/support/e2e.sh"
e2e_init "$SELF"
export LC_ALL=C
mkdir -p "$E2E_TMP/bin" "$E2E_TMP/home/runtime"
chmod 700 "$E2E_TMP/home/runtime"
# The editor's stand-in notes when it was started.
cat > "$E2E_TMP/bin/NOTEPAD.EXE" <<'SH'
#!/bin/bash
printf 'editor %s\n' "${EPOCHREALTIME/[.,]/}" >> "$TARNEL_PROBE_LOG"
SH
chmod +x "$E2E_TMP/bin/NOTEPAD.EXE"

for n in $SIZES; do
  awk -v n="$n" 'BEGIN {
    for (i = 0; i < n; i++) {
      printf "[DATABASES\\ALIAS%06d\\DB INFO]\nTYPE=STANDARD\n", i
      for (p = 0; p < 5; p++) printf "PARAMETER %d=/srv/data/alias%06d/value%d\n", p, i, p
    }
  }' > "$E2E_TMP/aliases$n.cfg"
done

# mark_of NAME: the time of the first line NAME in the probe log, empty if none.
mark_of() {
  awk -v m="$1" '$1 == m { print $2; exit }' "$LOG" 2>/dev/null
}

# wait_mark NAME: waits for line NAME, up to 600 s.
wait_mark() {
  i=0
  while [ -z "$(mark_of "$1")" ]; do
    i=$((i + 1)); [ $i -lt 30000 ] || e2e_fail "no '$1' from the program"
    [ -d "/proc/$APP_PID" ] || e2e_fail "program ended before '$1'"
    sleep 0.02
  done
}

# measure BUILD ALIASES OUTPUT MODE: prints the request's time in microseconds.
measure() {
  build=$1; n=$2; output=$3; mode=$4
  dir="$E2E_TMP/run"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$build/tarnel32" "$build/libidapi32.so" "$dir/"
  LOG="$E2E_TMP/probe.log"
  rm -f "$LOG"
  e2e_start "$dir" "$dir/tarnel32" IDAPI32_CFG="$E2E_TMP/aliases$n.cfg" PATH="$E2E_TMP/bin:$PATH" \
    HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/home/runtime" CUPS_SERVER="$E2E_TMP/no-cups.sock" \
    QT_PLUGIN_PATH="$PLUGINS" QT_QPA_GENERIC_PLUGINS=tarnelprobe TARNEL_PROBE_LOG="$LOG" \
    TARNEL_PROBE_MODE="$mode" TARNEL_PROBE_OUTPUT="$output"
  if [ "$mode" = shown ]; then
    wait_mark ready
    w=$(e2e_windows Quorvane | head -n 1)
    e2e_key "$w" alt+a
  fi
  end=editor
  [ "$output" = text ] || end=preview
  wait_mark start
  wait_mark "$end"
  echo $(($(mark_of "$end") - $(mark_of start)))
  kill "$APP_PID" 2>/dev/null
  e2e_wait_exit
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

declare -A RESULT
for n in $SIZES; do
  for output in text printer; do
    for mode in hidden shown; do
      declare -A runs=()
      for ((r = 0; r < REPS; r++)); do
        for b in "${!BUILDS[@]}"; do
          runs[$b]="${runs[$b]:-} $(measure "${BUILDS[$b]}" "$n" "$output" "$mode")"
        done
      done
      for b in "${!BUILDS[@]}"; do
        # shellcheck disable=SC2086
        RESULT[$b,$n,$output,$mode]=$(median ${runs[$b]})
      done
      unset runs
    done
  done
done

echo
echo "Request times, Alt+A to the editor's start (text) or to the preview (printer),"
echo "median of $REPS runs; hidden: the same request with the main window hidden."
printf '%-28s %8s %-8s %11s %11s %9s %10s\n' build aliases output "hidden ms" "shown ms" shown/hid "us/alias"
for b in "${!BUILDS[@]}"; do
  for output in text printer; do
    for n in $SIZES; do
      h=${RESULT[$b,$n,$output,hidden]}; s=${RESULT[$b,$n,$output,shown]}
      awk -v b="${BUILDS[$b]}" -v n="$n" -v o="$output" -v h="$h" -v s="$s" 'BEGIN {
        printf "%-28s %8d %-8s %11.1f %11.1f %9.2f %10.1f\n", b, n, o, h / 1000, s / 1000, s / h, s / n }'
    done
  done
done

echo
echo "Goals: shown/hidden within 2 at every size; time per alias at the largest size"
echo "within 1.5 of that at the smallest (linear in the number of aliases)."
first=${SIZES%% *}; last=${SIZES##* }
for b in "${!BUILDS[@]}"; do
  for output in text printer; do
    ok=yes
    for n in $SIZES; do
      awk -v h="${RESULT[$b,$n,$output,hidden]}" -v s="${RESULT[$b,$n,$output,shown]}" 'BEGIN { exit !(s <= 2 * h) }' || ok=no
    done
    growth=$(awk -v a="${RESULT[$b,$first,$output,shown]}" -v z="${RESULT[$b,$last,$output,shown]}" \
      -v na="$first" -v nz="$last" 'BEGIN { printf "%.2f", (z / nz) / (a / na) }')
    lin=$(awk -v g="$growth" 'BEGIN { print (g <= 1.5) ? "yes" : "no" }')
    printf '%-28s %-8s shown within 2x hidden: %-3s  per-alias growth %s->%s: %s (%s)\n' \
      "${BUILDS[$b]}" "$output" "$ok" "$first" "$last" "$growth" "$lin"
  done
done
if [ ${#BUILDS[@]} -gt 1 ]; then
  echo
  echo "Shown, ${BUILDS[0]} against each other build (before / after):"
  for ((b = 1; b < ${#BUILDS[@]}; b++)); do
    for output in text printer; do
      for n in $SIZES; do
        awk -v b="${BUILDS[$b]}" -v o="$output" -v n="$n" -v a="${RESULT[0,$n,$output,shown]}" \
          -v z="${RESULT[$b,$n,$output,shown]}" 'BEGIN { printf "%-28s %-8s %8d aliases: %.1fx faster\n", b, o, n, a / z }'
      done
    done
  done
fi
