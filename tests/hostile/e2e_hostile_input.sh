#!/bin/sh
# Hostile files given to the built program under Xvfb, as a person (or another
# user) could leave them: a configuration and page files that are FIFOs or
# devices, a configuration with a byte-order mark, a page file crafted to take
# long to paint. Each case checks the message the user reads, that the
# program answers keys and ends with exit code 0, and that no file changed.
# Usage: e2e_hostile_input.sh BUILD_DIR SOURCE_DIR PLUGIN_DIR [case]
set -u
BUILD=$1; SRC=$2; PLUGINS=$3; ONLY=${4:-}
. "$SRC/tests/support/e2e.sh"
e2e_init "$BUILD"
# A program stuck in a system call may not answer SIGTERM.
hostile_cleanup() {
  [ -z "${APP_PID:-}" ] || kill -KILL "$APP_PID" 2>/dev/null
  e2e_cleanup
}
trap hostile_cleanup EXIT INT TERM
CFG="$SRC/tests/report/fixtures/two.cfg"
export PATH="$SRC/tests/support/bin:$PATH"
APP="$E2E_TMP/bin"
e2e_install "$APP"
BOXES="$E2E_TMP/boxes.log"

# Starts the program with configuration $1; the test style records every
# message box's caption and text in $BOXES.
start() {
  rm -f "$BOXES" "$E2E_TMP/editor.log"
  e2e_start / "$APP/tarnel32" IDAPI32_CFG="$1" TARNEL_EDITOR_LOG="$E2E_TMP/editor.log" \
    CUPS_SERVER="$E2E_TMP/no-cups.sock" QT_PLUGIN_PATH="$PLUGINS" QT_STYLE_OVERRIDE=boxlog E2E_BOX_LOG="$BOXES"
}

# Waits for message box number $1 (from 1) to be recorded; checks that it
# holds every further argument as a whole line.
expect_box() {
  n=$1; shift
  i=0
  while [ "$(grep -c '^--$' "$BOXES" 2>/dev/null || echo 0)" -lt "$n" ]; do
    i=$((i + 1)); [ $i -lt 150 ] || e2e_fail "no message box"; sleep 0.1
  done
  awk -v n="$n" '/^--$/ { k++; next } k == n - 1' "$BOXES" > "$E2E_TMP/box"
  for line in "$@"; do
    grep -qxF "$line" "$E2E_TMP/box" || e2e_fail "box lacks \"$line\": $(cat "$E2E_TMP/box")"
  done
}

# Answers the message box (the window titled Quorvane other than $1) with Enter.
answer_box() {
  box=$(e2e_windows Quorvane "${2:-1}" | grep -v "^${1:-none}\$" | head -n 1)
  [ -n "$box" ] || e2e_fail "message box not shown"
  e2e_key "$box" Return
}

finish() {
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+c
  e2e_wait_exit
  [ "$E2E_CODE" = 0 ] || e2e_fail "exit code $E2E_CODE"
}

# ---------------------------------------------------------------- configuration

# The start-up box names the file, then the empty main window; $2 ends it.
expect_config_refused() {
  start "$1"
  expect_box 1 Quorvane "The engine's configuration file cannot be used" "Configuration file: $1" \
    "The file cannot be read: not a regular file."
  answer_box
  w=$(e2e_windows Quorvane | head -n 1)
  [ -n "$w" ] || e2e_fail "no main window after the box"
  if [ "$2" = sigterm ]; then
    kill -TERM "$APP_PID"
    e2e_wait_exit
    [ "$E2E_CODE" = 0 ] || e2e_fail "exit code $E2E_CODE after SIGTERM"
  else
    finish
  fi
}

case_config_fifo() {
  mkfifo "$E2E_TMP/fifo.cfg"
  expect_config_refused "$E2E_TMP/fifo.cfg" sigterm
  [ -p "$E2E_TMP/fifo.cfg" ] || e2e_fail "the FIFO changed"
}

case_config_link_to_dev_zero() {
  ln -s /dev/zero "$E2E_TMP/zero.cfg"
  expect_config_refused "$E2E_TMP/zero.cfg" close
  [ "$(readlink "$E2E_TMP/zero.cfg")" = /dev/zero ] || e2e_fail "the link changed"
}

# Many editors write one; the aliases are listed and reported.
case_config_with_byte_order_mark() {
  { printf '\357\273\277'; cat "$CFG"; } > "$E2E_TMP/bom.cfg"
  cp "$E2E_TMP/bom.cfg" "$E2E_TMP/bom.copy"
  start "$E2E_TMP/bom.cfg"
  w=$(e2e_windows Quorvane | head -n 1)
  [ -n "$w" ] || e2e_fail "no main window"
  e2e_key "$w" alt+a
  e2e_wait_file "$E2E_TMP/editor.log"
  sleep 0.3
  finish
  [ ! -e "$BOXES" ] || e2e_fail "a message box: $(cat "$BOXES")"
  grep -q '^Alias : DEMO' "$APP/TARNEL32.Txt" && grep -q '^Alias : SALES' "$APP/TARNEL32.Txt" \
    || e2e_fail "aliases not reported"
  cmp -s "$E2E_TMP/bom.cfg" "$E2E_TMP/bom.copy" || e2e_fail "the configuration changed"
  rm -f "$APP/TARNEL32.Txt"
}

# ---------------------------------------------------------------- page files

# Clicks the preview's "Load Report", the button left of "Close": the run of
# button face nearest the right but one, along the tool bar.
click_load_report() {
  # The pointer off the window, so no button shows hovered.
  xdotool mousemove 1020 764
  i=0
  while :; do
    # Once the tool bar is drawn: ten buttons or more.
    x=$(import -window "$1" -depth 8 png:- | convert - -crop 4000x1+0+5 -depth 8 txt:- | awk '
      NR > 1 { split($1, a, ","); face = ($3 == "#FDFDFD")
               if (face && !run) { start = a[1] + 0; run = 1 }
               if (!face && run) { n++; s[n] = start; e[n] = a[1] - 1; run = 0 } }
      END { if (n >= 10) print int((s[n - 1] + e[n - 1]) / 2) }')
    [ -z "$x" ] || break
    i=$((i + 1)); [ $i -lt 50 ] || e2e_fail "no Load Report button found"; sleep 0.2
  done
  xdotool mousemove --window "$1" "$x" 12 click 1
}

# Loads page file $1 in the preview: the box shows $2; the preview still
# answers Alt+C, and the program ends with 0.
expect_page_file_refused() {
  start "$CFG"
  w=$(e2e_windows Quorvane | head -n 1)
  [ -n "$w" ] || e2e_fail "no main window"
  e2e_key "$w" Tab Right alt+a
  preview=$(e2e_windows "Print Preview" | head -n 1)
  [ -n "$preview" ] || e2e_fail "no preview window"
  sleep 0.3
  click_load_report "$preview"
  dialog=$(e2e_windows "Load report" | head -n 1)
  [ -n "$dialog" ] || e2e_fail "no Load report dialog"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool type --delay 2 "$1"
  xdotool key Return
  expect_box 1 Quorvane "$2"
  answer_box "$w" 2
  e2e_key "$preview" alt+c
  i=0
  while xdotool search --onlyvisible --name '^Print Preview$' >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 100 ] || e2e_fail "the preview did not answer Alt+C"; sleep 0.1
  done
  finish
  [ ! -e "$APP/TARNEL32.Txt" ] || e2e_fail "a text report was written"
}

case_page_file_fifo() {
  mkfifo "$E2E_TMP/fifo.QRP"
  expect_page_file_refused "$E2E_TMP/fifo.QRP" "Cannot read the file $E2E_TMP/fifo.QRP: not a regular file"
  [ -p "$E2E_TMP/fifo.QRP" ] || e2e_fail "the FIFO changed"
}

case_page_file_link_to_fifo() {
  mkfifo "$E2E_TMP/target-fifo"
  ln -s "$E2E_TMP/target-fifo" "$E2E_TMP/link-fifo.QRP"
  expect_page_file_refused "$E2E_TMP/link-fifo.QRP" "Cannot read the file $E2E_TMP/link-fifo.QRP: not a regular file"
  [ -p "$E2E_TMP/target-fifo" ] && [ "$(readlink "$E2E_TMP/link-fifo.QRP")" = "$E2E_TMP/target-fifo" ] \
    || e2e_fail "the link or its FIFO changed"
}

case_page_file_link_to_dev_zero() {
  ln -s /dev/zero "$E2E_TMP/zero.QRP"
  expect_page_file_refused "$E2E_TMP/zero.QRP" "Cannot read the file $E2E_TMP/zero.QRP: not a regular file"
  [ "$(readlink "$E2E_TMP/zero.QRP")" = /dev/zero ] || e2e_fail "the link changed"
}

# Little-endian numbers for the page file below.
u32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
F2100='\000\000\000\000\000\150\240\100'; F2970='\000\000\000\000\000\064\247\100'
F1000='\000\000\000\000\000\100\217\100'; F100='\000\000\000\000\000\000\131\100'
F10='\000\000\000\000\000\000\044\100'; F40='\000\000\000\000\000\000\104\100'
F30='\000\000\000\000\000\000\076\100'

# One page of 200 text runs of 64 KB at 1,000 points.
case_page_file_heavy() {
  f="$E2E_TMP/heavy.QRP"
  head -c 65536 /dev/zero | tr '\0' W > "$E2E_TMP/run"
  {
    printf '\211QRP\r\n\032\n'; u32 1; u32 0
    u32 1; u32 5; printf 'Arial'; printf "$F1000"; printf '\000'
    u32 1; u32 1; printf "$F2100$F2970"; u32 200
    i=0
    while [ $i -lt 200 ]; do
      printf "\\001$F100$F100$F10$F40$F30"; u32 0; u32 65536; cat "$E2E_TMP/run"
      i=$((i + 1))
    done
    printf 'QRPEND'
  } > "$f"
  sum=$(cksum < "$f")
  expect_page_file_refused "$f" "The QuickReport file is damaged or incomplete"
  [ "$(cksum < "$f")" = "$sum" ] || e2e_fail "the page file changed"
}

if [ -n "$ONLY" ]; then
  "case_$ONLY"
  exit $?
fi
for c in config_fifo config_link_to_dev_zero config_with_byte_order_mark \
         page_file_fifo page_file_link_to_fifo page_file_link_to_dev_zero page_file_heavy; do
  echo "case $c"; "case_$c" || exit 1
done
echo "PASS"
