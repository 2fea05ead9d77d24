#!/bin/sh
# Presses of "&Analyse" on the built program under Xvfb, sent as fast as the
# keyboard can: each is a request of its own. Alt+A twice back to back gives
# two reports; a burst of Alt+A, as from a key held down, nests requests until the
# limit drops the rest, and the window is still there and usable afterwards.
# Usage: e2e_presses.sh BUILD_DIR SOURCE_DIR [case]
set -u
BUILD=$1; SRC=$2; ONLY=${3:-}
. "$SRC/tests/support/e2e.sh"
e2e_init "$BUILD"
export PATH="$SRC/tests/support/bin:$PATH"

# Generates N aliases of 5 parameters into file $2.
aliases() {
  awk -v n="$1" 'BEGIN {
    for (i = 0; i < n; i++) {
      printf "[DATABASES\\ALIAS%06d\\DB INFO]\nTYPE=STANDARD\n", i
      for (p = 0; p < 5; p++) printf "PARAMETER %d=/srv/data/alias%06d/value%d\n", p, i, p
    }
  }' > "$2"
}

editor_starts() {
  if [ -f "$E2E_TMP/editor.log" ]; then grep -c '^argc=' "$E2E_TMP/editor.log"; else echo 0; fi
}

# Starts the program on configuration $1 and sends it the keys that follow
# (while the program is stopped, when $frozen is set, so that they all wait in
# its queue); waits until the editor has started $want times and the count has
# held for a while, then closes the program with Alt+C and checks that no error
# box came up.
presses() {
  cfg=$1; shift
  dir="$E2E_TMP/bin-$want"
  e2e_install "$dir"
  rm -f "$E2E_TMP/editor.log"
  e2e_start / "$dir/tarnel32" IDAPI32_CFG="$cfg" TARNEL_EDITOR_LOG="$E2E_TMP/editor.log"
  w=$(e2e_windows Quorvane | head -n 1)
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
  [ -z "$frozen" ] || kill -STOP "$APP_PID"
  xdotool key --clearmodifiers --delay 0 "$@"
  if [ -n "$frozen" ]; then sleep 0.2; kill -CONT "$APP_PID"; fi
  i=0
  while [ "$(editor_starts)" -lt "$want" ]; do
    i=$((i + 1)); [ $i -lt 1200 ] || e2e_fail "editor started $(editor_starts) times, wanted $want"; sleep 0.1
  done
  sleep 1
  [ "$(editor_starts)" = "$want" ] || e2e_fail "editor started $(editor_starts) times, wanted $want"
  n=$(xdotool search --onlyvisible --name '^Quorvane$' | grep -c .)
  [ "$n" = 1 ] || e2e_fail "$n windows titled Quorvane: an error box?"
  e2e_key "$w" alt+c
  e2e_wait_exit
  [ "$E2E_CODE" = 0 ] || e2e_fail "exit code $E2E_CODE"
}

case_twice_back_to_back() {
  want=2 frozen=
  presses "$SRC/tests/report/fixtures/two.cfg" alt+a alt+a
}

# A burst of presses all waiting when the first is handled: each next one is
# taken by the build of the one before, until the innermost, the 32nd, takes
# those beyond the limit.
case_burst_nests_up_to_limit() {
  aliases 20 "$E2E_TMP/aliases.cfg"
  want=32 frozen=yes
  keys=
  for i in $(seq 40); do keys="$keys alt+a"; done
  # shellcheck disable=SC2086
  presses "$E2E_TMP/aliases.cfg" $keys
}

if [ -n "$ONLY" ]; then
  "case_$ONLY"
  exit $?
fi
for c in twice_back_to_back burst_nests_up_to_limit; do
  echo "case $c"; "case_$c" || exit 1
done
echo "PASS"
