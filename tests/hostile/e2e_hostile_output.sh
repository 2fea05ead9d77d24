#!/bin/sh
# The built program under Xvfb against what a hostile user or another program
# leaves in its way: odd things at the report's name, a read-only report, a save
# killed half-way, paths that are not UTF-8, an engine library cut short, the
# main window destroyed by another client. Each case checks what the user sees
# (the box's text, the report and the editor's argument byte for byte), that the
# program still answers and ends with exit code 0, and that nothing beside the
# report is changed or left behind.
# Usage: e2e_hostile_output.sh BUILD_DIR SOURCE_DIR OUTSIDER BOX_LOG DIE_IN_SAVE [case]
set -u
BUILD=$1; SRC=$2; OUTSIDER=$3; BOX_LOG=$4; DIE_IN_SAVE=$5; ONLY=${6:-}
. "$SRC/tests/support/e2e.sh"
e2e_init "$BUILD"
CFG="$SRC/tests/report/fixtures/two.cfg"
export PATH="$SRC/tests/support/bin:$PATH"
# The boxes' texts come from a library preloaded into the program; a sanitized
# program accepts it only when told not to mind the order of libraries.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
umask 022
crlf=$(printf '\r')
create_error="Impossible de créer le fichier"
engine_error="Une erreur est survenue lors de l'initialisation de Borland Database Engine (erreur \$2109)"

# Checks that box $1, the latest to come up, shows line $2, then answers it.
expect_box() {
  i=0
  while [ "$(grep -c '^--$' "$E2E_TMP/boxes" 2>/dev/null)" != 1 ]; do
    i=$((i + 1)); [ $i -lt 100 ] || e2e_fail "no box logged: $(cat "$E2E_TMP/boxes" 2>/dev/null)"; sleep 0.1
  done
  grep -qxF -- "$2" "$E2E_TMP/boxes" || e2e_fail "box reads: $(cat "$E2E_TMP/boxes"), not: $2"
  rm -f "$E2E_TMP/boxes"
  e2e_key "$1" Return
}

# The visible window titled Quorvane other than $1, once there is one.
other_window() {
  i=0
  while :; do
    for w in $(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null); do
      [ "$w" = "$1" ] || { echo "$w"; return 0; }
    done
    i=$((i + 1)); [ $i -lt 150 ] || e2e_fail "no second window"; sleep 0.1
  done
}

# Starts the program in directory $1; further arguments are environment assignments.
start() {
  from=$1; shift
  preload=$BOX_LOG
  case "${1:-}" in TARNEL_DIE_AT=*) preload="$BOX_LOG $DIE_IN_SAVE" ;; esac
  rm -f "$E2E_TMP/editor.log" "$E2E_TMP/boxes"
  e2e_start / "$from/tarnel32" IDAPI32_CFG="$CFG" TARNEL_EDITOR_LOG="$E2E_TMP/editor.log" \
    TARNEL_BOX_LOG="$E2E_TMP/boxes" LD_PRELOAD="$preload" "$@"
}

# Alt+C on the main window: the program ends with exit code 0.
finish() {
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+c
  e2e_wait_exit
  [ "$E2E_CODE" = 0 ] || e2e_fail "exit code $E2E_CODE"
}

# The entries of directory $1, one a line, in byte order.
entries() { (cd "$1" && LC_ALL=C ls -A); }

expect_entries() {
  got=$(entries "$1" | tr '\n' ' ')
  [ "$got" = "$2" ] || e2e_fail "entries of $1: $got (wanted $2)"
}

# A text request in directory $1 that saves: the report is a regular file of
# mode $2 holding the report, the editor got its path as its one argument.
expect_saved() {
  dir=$1; mode=$2
  start "$dir"
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+a
  e2e_wait_file "$E2E_TMP/editor.log"
  sleep 0.2
  finish
  report="$dir/TARNEL32.Txt"
  [ -f "$report" ] && [ ! -L "$report" ] || e2e_fail "the report is not a regular file"
  [ "$(stat -c %a "$report")" = "$mode" ] || e2e_fail "report mode $(stat -c %a "$report"), wanted $mode"
  head -n 1 "$report" | grep -q "^TARNEL: Quorvane by Korvi - .*$crlf\$" || e2e_fail "banner line"
  [ "$(wc -l < "$report")" = 13 ] || e2e_fail "report of $(wc -l < "$report") lines"
  printf 'argc=1\n%s/TARNEL32.Txt\n' "$dir" > "$E2E_TMP/editor.expected"
  cmp -s "$E2E_TMP/editor.log" "$E2E_TMP/editor.expected" || e2e_fail "editor's argument: $(od -c "$E2E_TMP/editor.log")"
  expect_entries "$dir" "TARNEL32.Txt libidapi32.so tarnel32 "
}

# A text request in directory $1 that cannot save: the box names the full
# report path, no editor starts, the program goes on.
expect_refused() {
  dir=$1
  start "$dir"
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+a
  expect_box "$(other_window "$w")" "$create_error $dir/TARNEL32.Txt."
  sleep 0.3
  [ ! -e "$E2E_TMP/editor.log" ] || e2e_fail "editor started after a refused save"
  finish
}

# ---------------------------------------------------------------- the report's name

case_symlink_at_name() {
  dir="$E2E_TMP/symlink"
  e2e_install "$dir"
  printf 'target\n' > "$E2E_TMP/target"; chmod 0640 "$E2E_TMP/target"
  ln -s "$E2E_TMP/target" "$dir/TARNEL32.Txt"
  expect_saved "$dir" 644
  [ "$(cat "$E2E_TMP/target")" = target ] || e2e_fail "link target written"
  [ "$(stat -c %a "$E2E_TMP/target")" = 640 ] || e2e_fail "link target's mode changed"
}

case_dangling_link_at_name() {
  dir="$E2E_TMP/dangling"
  e2e_install "$dir"
  ln -s "$E2E_TMP/nowhere" "$dir/TARNEL32.Txt"
  expect_saved "$dir" 644
  [ ! -e "$E2E_TMP/nowhere" ] || e2e_fail "link target created"
}

case_setid_report() {
  dir="$E2E_TMP/setid"
  e2e_install "$dir"
  printf 'earlier\r\n' > "$dir/TARNEL32.Txt"; chmod 6777 "$dir/TARNEL32.Txt"
  expect_saved "$dir" 666
}

case_private_report() {
  dir="$E2E_TMP/private"
  e2e_install "$dir"
  printf 'earlier\r\n' > "$dir/TARNEL32.Txt"; chmod 0600 "$dir/TARNEL32.Txt"
  expect_saved "$dir" 600
}

case_read_only_report() {
  dir="$E2E_TMP/readonly"
  e2e_install "$dir"
  printf 'earlier\r\n' > "$dir/TARNEL32.Txt"; chmod 0444 "$dir/TARNEL32.Txt"
  expect_refused "$dir"
  [ "$(cat "$dir/TARNEL32.Txt")" = "earlier$crlf" ] || e2e_fail "read-only report changed"
  [ "$(stat -c %a "$dir/TARNEL32.Txt")" = 444 ] || e2e_fail "read-only report's mode changed"
  expect_entries "$dir" "TARNEL32.Txt libidapi32.so tarnel32 "
}

case_directory_at_name() {
  dir="$E2E_TMP/directory"
  e2e_install "$dir"
  mkdir "$dir/TARNEL32.Txt"
  expect_refused "$dir"
  [ -d "$dir/TARNEL32.Txt" ] || e2e_fail "directory replaced"
  expect_entries "$dir" "TARNEL32.Txt libidapi32.so tarnel32 "
}

case_socket_at_name() {
  dir="$E2E_TMP/socket"
  e2e_install "$dir"
  "$OUTSIDER" socket "$dir/TARNEL32.Txt" || e2e_fail "cannot make a socket"
  expect_refused "$dir"
  [ -S "$dir/TARNEL32.Txt" ] || e2e_fail "socket replaced"
  expect_entries "$dir" "TARNEL32.Txt libidapi32.so tarnel32 "
}

# ---------------------------------------------------------------- paths as bytes

# A directory name that is not UTF-8 (Latin-1 e acute): the report goes there
# and the editor gets its path byte for byte.
case_non_utf8_directory() {
  dir="$E2E_TMP/r$(printf '\351')pertoire"
  e2e_install "$dir"
  expect_saved "$dir" 644
}

# A directory named in UTF-8: the box shows the name as the file system spells it.
case_accented_directory() {
  dir="$E2E_TMP/ré"
  e2e_install "$dir"
  mkdir "$dir/TARNEL32.Txt"
  expect_refused "$dir"
  [ -d "$dir/TARNEL32.Txt" ] || e2e_fail "directory replaced"
}

# ---------------------------------------------------------------- a save killed

# The program killed while it saves: the earlier report as it was, nothing beside it.
killed_in_save() {
  dir="$E2E_TMP/killed-$1"
  e2e_install "$dir"
  printf 'earlier\r\n' > "$dir/TARNEL32.Txt"
  start "$dir" TARNEL_DIE_AT="$1"
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+a
  e2e_wait_exit
  [ "$E2E_CODE" = 137 ] || e2e_fail "not killed in the save (exit code $E2E_CODE)"
  [ "$(cat "$dir/TARNEL32.Txt")" = "earlier$crlf" ] || e2e_fail "earlier report changed"
  expect_entries "$dir" "TARNEL32.Txt libidapi32.so tarnel32 "
  [ ! -e "$E2E_TMP/editor.log" ] || e2e_fail "editor started"
}

case_killed_while_writing() { killed_in_save write; }
case_killed_before_flush() { killed_in_save fsync; }

# ---------------------------------------------------------------- the engine library

# The engine cannot be loaded: its box, then the main window with an empty
# list, which still answers (a request writes a report without any alias).
expect_engine_refused() {
  dir=$1
  start "$dir"
  box=$(e2e_windows Quorvane | head -n 1)
  expect_box "$box" "$engine_error"
  main=$(other_window "$box")
  e2e_key "$main" alt+a
  e2e_wait_file "$E2E_TMP/editor.log"
  sleep 0.2
  [ "$(wc -l < "$dir/TARNEL32.Txt")" = 5 ] || e2e_fail "a report with aliases from a broken engine"
  finish
}

truncated_engine() {
  dir="$E2E_TMP/engine-$1"
  e2e_install "$dir"
  [ "$(stat -c %s "$dir/libidapi32.so")" -gt "$1" ] || e2e_fail "engine smaller than $1 bytes"
  head -c "$1" "$BUILD/libidapi32.so" > "$dir/libidapi32.so"
  expect_engine_refused "$dir"
}

case_engine_cut_at_5000() { truncated_engine 5000; }
case_engine_cut_at_50000() { truncated_engine 50000; }

case_engine_is_directory() {
  dir="$E2E_TMP/engine-dir"
  e2e_install "$dir"
  rm "$dir/libidapi32.so"; mkdir "$dir/libidapi32.so"
  expect_engine_refused "$dir"
}

# ---------------------------------------------------------------- other clients

# Another client destroys the main window: the program ends as a close ends it.
case_window_destroyed() {
  dir="$E2E_TMP/destroyed"
  e2e_install "$dir"
  start "$dir"
  w=$(e2e_windows Quorvane | head -n 1)
  "$OUTSIDER" destroy "$w" || e2e_fail "cannot destroy the window"
  e2e_wait_exit
  [ "$E2E_CODE" = 0 ] || e2e_fail "exit code $E2E_CODE after the window was destroyed"
}

if [ -n "$ONLY" ]; then
  "case_$ONLY"
  exit $?
fi
for c in symlink_at_name dangling_link_at_name setid_report private_report read_only_report \
  directory_at_name socket_at_name non_utf8_directory accented_directory \
  killed_while_writing killed_before_flush \
  engine_cut_at_5000 engine_cut_at_50000 engine_is_directory window_destroyed; do
  echo "case $c"; "case_$c" || exit 1
done
echo "PASS"
