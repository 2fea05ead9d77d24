# Shell helpers for tests that drive the built program under a real X server.
# Source it; call e2e_init first. Needs Xvfb and xdotool.

e2e_init() {
  BUILD_DIR=$1
  E2E_TMP=$(mktemp -d)
  trap e2e_cleanup EXIT INT TERM
  # Xvfb picks a free display itself and tells it on the given descriptor;
  # -noreset keeps it from restarting (and refusing connections) each time the
  # last program leaves.
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$E2E_TMP/display" >"$E2E_TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  i=0
  while [ ! -s "$E2E_TMP/display" ]; do
    i=$((i + 1)); [ $i -lt 100 ] || e2e_fail "Xvfb did not start"; sleep 0.1
  done
  DISPLAY=:$(cat "$E2E_TMP/display"); export DISPLAY
  unset QT_QPA_PLATFORM
  export QT_QPA_PLATFORM=xcb
}

e2e_cleanup() {
  # SIGKILL: a program stuck in a system call may not answer SIGTERM.
  [ -z "${APP_PID:-}" ] || kill -KILL "$APP_PID" 2>/dev/null
  [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null
  [ -z "${E2E_TMP:-}" ] || rm -rf "$E2E_TMP"
}

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -s "${E2E_TMP:-/nonexistent}/app.log" ]; then
    echo "--- program output:" >&2
    tail -n 40 "$E2E_TMP/app.log" >&2
  fi
  exit 1
}

# Copies the program and its engine into directory $1 (created).
e2e_install() {
  mkdir -p "$1"
  cp "$BUILD_DIR/tarnel32" "$BUILD_DIR/libidapi32.so" "$1/"
}

# Starts program $2 in the background with current directory $1; further
# arguments are environment assignments.
e2e_start() {
  cwd=$1; prog=$2; shift 2
  (cd "$cwd" && exec env "$@" "$prog") >"$E2E_TMP/app.log" 2>&1 &
  APP_PID=$!
}

# Waits for the program to end; sets E2E_CODE to its exit code. (Not in a
# command substitution: only this shell can wait for its child.)
e2e_wait_exit() {
  i=0
  while [ -d "/proc/$APP_PID" ] && ! grep -q '^State:.*Z' "/proc/$APP_PID/status" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 200 ] || e2e_fail "program did not end"; sleep 0.1
  done
  wait "$APP_PID"; E2E_CODE=$?
  APP_PID=
}

# Prints the ids of visible windows titled exactly $1 once at least $2 (default 1) exist.
e2e_windows() {
  want=${2:-1}
  i=0
  while :; do
    ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)
    n=$(printf '%s\n' "$ids" | grep -c . || true)
    [ "$n" -lt "$want" ] || { printf '%s\n' "$ids"; return 0; }
    i=$((i + 1)); [ $i -lt 150 ] || e2e_fail "no window titled $1 (wanted $want, got $n)"; sleep 0.1
  done
}

# Waits until file $1 exists.
e2e_wait_file() {
  i=0
  while [ ! -e "$1" ]; do
    i=$((i + 1)); [ $i -lt 150 ] || e2e_fail "no file $1"; sleep 0.1
  done
}

# Sends keys to window $1.
e2e_key() {
  w=$1; shift
  # A window not found was reported from a command substitution, which cannot end the test.
  [ -n "$w" ] || e2e_fail "no window to send $* to"
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
  xdotool key --clearmodifiers "$@"
}

# Alt+C on the main window: the program ends with exit code 0.
e2e_finish() {
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+c
  e2e_wait_exit
  [ "$E2E_CODE" = 0 ] || e2e_fail "exit code $E2E_CODE"
}

# Prints the id of a visible window titled Quorvane other than $1, once there is one.
e2e_other_window() {
  i=0
  while :; do
    for w in $(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null); do
      [ "$w" = "$1" ] || { echo "$w"; return 0; }
    done
    i=$((i + 1)); [ $i -lt 150 ] || e2e_fail "no second window"; sleep 0.1
  done
}

# Programs started from now on record each message box they show (caption,
# text, then a line "--") in $E2E_BOXES, through the test style "boxlog" built
# into plugin folder $1.
e2e_record_boxes() {
  E2E_BOXES="$E2E_TMP/boxes"
  QT_PLUGIN_PATH=$1; QT_STYLE_OVERRIDE=boxlog; E2E_BOX_LOG=$E2E_BOXES
  export QT_PLUGIN_PATH QT_STYLE_OVERRIDE E2E_BOX_LOG
}

# Waits for a message box to be recorded; checks that it is the only one, that
# its caption is $1 and its text is $2 byte for byte, then forgets it.
e2e_expect_box() {
  i=0
  while [ "$(grep -c '^--$' "$E2E_BOXES" 2>/dev/null)" != 1 ]; do
    i=$((i + 1)); [ $i -lt 150 ] || e2e_fail "not one box recorded: $(cat "$E2E_BOXES" 2>/dev/null)"; sleep 0.1
  done
  printf '%s\n%s\n--\n' "$1" "$2" > "$E2E_TMP/box.expected"
  cmp -s "$E2E_BOXES" "$E2E_TMP/box.expected" || e2e_fail "box reads: $(cat "$E2E_BOXES"), not: $1 / $2"
  rm -f "$E2E_BOXES"
}
