#!/bin/sh
# The outputs of the built program, driven under Xvfb as a person would: the
# report beside the executable, the editor's command line, an earlier report
# replaced, saves that cannot happen (a directory in the way, a read-only
# medium, a full disk), and closing while the print preview is open.
# Usage: e2e_outputs.sh BUILD_DIR SOURCE_DIR [case]
set -u
BUILD=$1; SRC=$2; ONLY=${3:-}
. "$SRC/tests/support/e2e.sh"
e2e_init "$BUILD"
CFG="$SRC/tests/report/fixtures/two.cfg"
export PATH="$SRC/tests/support/bin:$PATH"
crlf=$(printf '\r')

expected_body() {
  printf 'Alias : DEMO\r\n        PATH=/srv/demo\r\n        DEFAULT DRIVER=PARADOX\r\n\240\r\n'
  printf 'Alias : SALES\r\n        SERVER NAME=db:/var/sales.gdb\r\n        USER NAME=CLERK\r\n\240\r\n'
}

# Runs the program in $1 from another current directory, presses Alt+A, waits for
# $2 (a file that shows the request ended), then Alt+C; checks exit code 0.
run_request() {
  dir=$1; until_file=$2
  e2e_start / "$dir/tarnel32" IDAPI32_CFG="$CFG" TARNEL_EDITOR_LOG="$E2E_TMP/editor.log"
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+a
  e2e_wait_file "$until_file"
  sleep 0.3
}

case_beside_executable() {
  dir="$E2E_TMP/dir with  spaces/bin"
  e2e_install "$dir"
  rm -f "$E2E_TMP/editor.log"
  run_request "$dir" "$E2E_TMP/editor.log"
  e2e_finish
  report="$dir/TARNEL32.Txt"
  [ -f "$report" ] || e2e_fail "no report beside the executable"
  head -n 1 "$report" | grep -q "^TARNEL: Quorvane by Korvi - .*$crlf\$" || e2e_fail "banner line"
  sed -n 3p "$report" | grep -q "^-\{75\}$crlf\$" || e2e_fail "rule line"
  sed -n 4p "$report" | grep -q "^Printed on: .*$crlf\$" || e2e_fail "date line"
  tail -n +6 "$report" > "$E2E_TMP/body"
  expected_body > "$E2E_TMP/expected"
  cmp -s "$E2E_TMP/body" "$E2E_TMP/expected" || e2e_fail "report body differs"
  printf 'argc=1\n%s\n' "$report" > "$E2E_TMP/editor.expected"
  cmp -s "$E2E_TMP/editor.log" "$E2E_TMP/editor.expected" || e2e_fail "editor command line: $(cat "$E2E_TMP/editor.log")"
}

case_earlier_report_replaced() {
  dir="$E2E_TMP/replace"
  e2e_install "$dir"
  head -c 100000 /dev/zero | tr '\0' 'x' > "$dir/TARNEL32.Txt"
  rm -f "$E2E_TMP/editor.log"
  run_request "$dir" "$E2E_TMP/editor.log"
  e2e_finish
  tail -n +6 "$dir/TARNEL32.Txt" > "$E2E_TMP/body"
  expected_body > "$E2E_TMP/expected"
  cmp -s "$E2E_TMP/body" "$E2E_TMP/expected" || e2e_fail "earlier report not replaced whole"
  [ "$(ls -A "$dir" | wc -l)" = 3 ] || e2e_fail "stray files: $(ls -A "$dir")"
}

# The save fails: an error box (a second window titled Quorvane) comes up, no
# editor starts and the earlier report, if any, is as it was.
expect_failed_save() {
  dir=$1
  rm -f "$E2E_TMP/editor.log"
  e2e_start / "$dir/tarnel32" IDAPI32_CFG="$CFG" TARNEL_EDITOR_LOG="$E2E_TMP/editor.log"
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+a
  box=$(e2e_windows Quorvane 2 | grep -v "^$w\$" | head -n 1)
  [ -n "$box" ] || e2e_fail "no error box"
  e2e_key "$box" Return
  sleep 0.3
  [ ! -e "$E2E_TMP/editor.log" ] || e2e_fail "editor started after a failed save"
  e2e_finish
}

case_directory_in_the_way() {
  dir="$E2E_TMP/dirway"
  e2e_install "$dir"
  mkdir "$dir/TARNEL32.Txt"
  expect_failed_save "$dir"
  [ -d "$dir/TARNEL32.Txt" ] || e2e_fail "directory replaced"
  [ "$(ls -A "$dir" | wc -l)" = 3 ] || e2e_fail "stray files: $(ls -A "$dir")"
}

# "Printer" chosen with the keyboard, the preview opens; the main window closed
# while it is open ends the program with exit code 0.
case_close_while_preview_open() {
  dir="$E2E_TMP/printed"
  e2e_install "$dir"
  e2e_start / "$dir/tarnel32" IDAPI32_CFG="$CFG" CUPS_SERVER="$E2E_TMP/no-cups.sock"
  w=$(e2e_windows Quorvane | head -n 1)
  # Focus starts on "&Analyse": Tab to the radio group, Right to "Printer".
  e2e_key "$w" Tab Right alt+a
  preview=$(e2e_windows "Print Preview" | head -n 1)
  [ -n "$preview" ] || e2e_fail "no preview window"
  e2e_key "$w" alt+c
  e2e_wait_exit
  [ "$E2E_CODE" = 0 ] || e2e_fail "exit code $E2E_CODE with the preview open"
  [ ! -e "$dir/TARNEL32.Txt" ] || e2e_fail "a text report was written"
}

# Runs the rest of this script for one case inside a private mount namespace.
in_namespace() {
  unshare -m --propagation private sh "$0" "$BUILD" "$SRC" "$1"
}

case_read_only_medium() {
  dir="$E2E_TMP/ro"
  mkdir -p "$dir"
  mount -t tmpfs -o size=64m tmpfs "$dir" || { echo "SKIP: cannot mount"; return 0; }
  e2e_install "$dir"
  printf 'earlier\r\n' > "$dir/TARNEL32.Txt"
  mount -o remount,ro "$dir"
  expect_failed_save "$dir"
  [ "$(cat "$dir/TARNEL32.Txt")" = "earlier$crlf" ] || e2e_fail "earlier report changed"
  umount "$dir"
}

case_full_disk() {
  dir="$E2E_TMP/full"
  mkdir -p "$dir"
  mount -t tmpfs -o size=64m tmpfs "$dir" || { echo "SKIP: cannot mount"; return 0; }
  e2e_install "$dir"
  printf 'earlier\r\n' > "$dir/TARNEL32.Txt"
  dd if=/dev/zero of="$dir/filler" bs=4096 2>/dev/null
  expect_failed_save "$dir"
  [ "$(cat "$dir/TARNEL32.Txt")" = "earlier$crlf" ] || e2e_fail "earlier report changed"
  [ "$(ls -A "$dir" | wc -l)" = 4 ] || e2e_fail "stray files: $(ls -A "$dir")"
  umount "$dir"
}

if [ -n "$ONLY" ]; then
  "case_$ONLY"
  exit $?
fi
for c in beside_executable earlier_report_replaced directory_in_the_way close_while_preview_open; do
  echo "case $c"; "case_$c" || exit 1
done
for c in read_only_medium full_disk; do
  echo "case $c"
  if [ "$(id -u)" = 0 ]; then in_namespace "$c" || exit 1; else echo "SKIP: needs root for mounts"; fi
done
echo "PASS"
