#!/bin/sh
# The built program under Xvfb against what a hostile user or another program
# leaves in its way: odd things at the report's name, a read-only report, a save
# killed half-way, paths that are not UTF-8, an engine library cut short, the
# main window destroyed by another client, a configuration and page files that
# are FIFOs or devices, a configuration with a byte-order mark, a page file
# crafted to take long to paint. Each case checks what the user sees (the box's
# text, the report and the editor's argument byte for byte), that the program
# still answers and ends with exit code 0, and that nothing is changed or left
# behind.
# Usage: e2e_hostile.sh BUILD_DIR SOURCE_DIR OUTSIDER DIE_IN_SAVE PLUGIN_DIR [GROUP|CASE...]
set -u
BUILD=$1; SRC=$2; OUTSIDER=$3; DIE_IN_SAVE=$4; PLUGINS=$5; shift 5
. "$SRC/tests/support/e2e.sh"
e2e_init "$BUILD"
e2e_record_boxes "$PLUGINS"
CFG="$SRC/tests/report/fixtures/two.cfg"
export PATH="$SRC/tests/support/bin:$PATH"
umask 022
crlf=$(printf '\r')
installed="libidapi32.so tarnel32 "

# Starts the program in directory $1 with the usual configuration; further
# arguments are environment assignments (IDAPI32_CFG among them overrides it).
start() {
  from=$1; shift
  rm -f "$E2E_TMP/editor.log" "$E2E_BOXES"
  e2e_start / "$from/tarnel32" IDAPI32_CFG="$CFG" TARNEL_EDITOR_LOG="$E2E_TMP/editor.log" \
    CUPS_SERVER="$E2E_TMP/no-cups.sock" "$@"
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
  e2e_finish
  report="$dir/TARNEL32.Txt"
  [ -f "$report" ] && [ ! -L "$report" ] || e2e_fail "the report is not a regular file"
  [ "$(stat -c %a "$report")" = "$mode" ] || e2e_fail "report mode $(stat -c %a "$report"), wanted $mode"
  head -n 1 "$report" | grep -q "^TARNEL: Quorvane by Korvi - .*$crlf\$" || e2e_fail "banner line"
  [ "$(wc -l < "$report")" = 13 ] || e2e_fail "report of $(wc -l < "$report") lines"
  printf 'argc=1\n%s/TARNEL32.Txt\n' "$dir" > "$E2E_TMP/editor.expected"
  cmp -s "$E2E_TMP/editor.log" "$E2E_TMP/editor.expected" || e2e_fail "editor's argument: $(od -c "$E2E_TMP/editor.log")"
  [ ! -e "$E2E_BOXES" ] || e2e_fail "a message box: $(cat "$E2E_BOXES")"
  expect_entries "$dir" "TARNEL32.Txt $installed"
}

# A text request in directory $1 that cannot save: the box names the full
# report path, no editor starts, the program goes on.
expect_refused() {
  dir=$1
  start "$dir"
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+a
  e2e_expect_box Quorvane "Impossible de créer le fichier $dir/TARNEL32.Txt."
  e2e_key "$(e2e_other_window "$w")" Return
  sleep 0.3
  [ ! -e "$E2E_TMP/editor.log" ] || e2e_fail "editor started after a refused save"
  e2e_finish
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
  expect_entries "$dir" "TARNEL32.Txt $installed"
}

case_directory_at_name() {
  dir="$E2E_TMP/directory"
  e2e_install "$dir"
  mkdir "$dir/TARNEL32.Txt"
  expect_refused "$dir"
  [ -d "$dir/TARNEL32.Txt" ] || e2e_fail "directory replaced"
  expect_entries "$dir" "TARNEL32.Txt $installed"
}

case_socket_at_name() {
  dir="$E2E_TMP/socket"
  e2e_install "$dir"
  "$OUTSIDER" socket "$dir/TARNEL32.Txt" || e2e_fail "cannot make a socket"
  expect_refused "$dir"
  [ -S "$dir/TARNEL32.Txt" ] || e2e_fail "socket replaced"
  expect_entries "$dir" "TARNEL32.Txt $installed"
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
  expect_entries "$dir" "TARNEL32.Txt $installed"
}

# ---------------------------------------------------------------- a save killed

# The program killed while it saves, by a preloaded shim (which a sanitized
# program accepts only when told not to mind the order of libraries): the
# earlier report as it was, nothing beside it.
killed_in_save() {
  dir="$E2E_TMP/killed-$1"
  e2e_install "$dir"
  printf 'earlier\r\n' > "$dir/TARNEL32.Txt"
  start "$dir" TARNEL_DIE_AT="$1" LD_PRELOAD="$DIE_IN_SAVE" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+a
  e2e_wait_exit
  [ "$E2E_CODE" = 137 ] || e2e_fail "not killed in the save (exit code $E2E_CODE)"
  [ "$(cat "$dir/TARNEL32.Txt")" = "earlier$crlf" ] || e2e_fail "earlier report changed"
  expect_entries "$dir" "TARNEL32.Txt $installed"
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
  e2e_expect_box Quorvane \
    "Une erreur est survenue lors de l'initialisation de Borland Database Engine (erreur \$2109)"
  e2e_key "$box" Return
  main=$(e2e_other_window "$box")
  e2e_key "$main" alt+a
  e2e_wait_file "$E2E_TMP/editor.log"
  sleep 0.2
  [ "$(wc -l < "$dir/TARNEL32.Txt")" = 5 ] || e2e_fail "a report with aliases from a broken engine"
  e2e_finish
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
  expect_entries "$dir" "$installed"
}

# ---------------------------------------------------------------- configuration

# Configuration $2 given to the program in directory $1: the start-up box names
# the file, then the empty main window; $3 (sigterm or close) ends it.
expect_config_refused() {
  dir=$1; cfg=$2
  start "$dir" IDAPI32_CFG="$cfg"
  e2e_expect_box Quorvane "$(printf '%s\n%s\n%s' "The engine's configuration file cannot be used" \
    "Configuration file: $cfg" "The file cannot be read: not a regular file.")"
  e2e_key "$(e2e_windows Quorvane | head -n 1)" Return
  main=$(e2e_windows Quorvane | head -n 1)
  [ -n "$main" ] || e2e_fail "no main window after the box"
  if [ "$3" = sigterm ]; then
    kill -TERM "$APP_PID"
    e2e_wait_exit
    [ "$E2E_CODE" = 0 ] || e2e_fail "exit code $E2E_CODE after SIGTERM"
  else
    e2e_finish
  fi
  expect_entries "$dir" "$installed"
}

case_config_fifo() {
  dir="$E2E_TMP/config-fifo"
  e2e_install "$dir"
  mkfifo "$E2E_TMP/fifo.cfg"
  expect_config_refused "$dir" "$E2E_TMP/fifo.cfg" sigterm
  [ -p "$E2E_TMP/fifo.cfg" ] || e2e_fail "the FIFO changed"
}

case_config_link_to_dev_zero() {
  dir="$E2E_TMP/config-zero"
  e2e_install "$dir"
  ln -s /dev/zero "$E2E_TMP/zero.cfg"
  expect_config_refused "$dir" "$E2E_TMP/zero.cfg" close
  [ "$(readlink "$E2E_TMP/zero.cfg")" = /dev/zero ] || e2e_fail "the link changed"
}

# Many editors write one; the aliases are listed and reported.
case_config_with_byte_order_mark() {
  dir="$E2E_TMP/config-bom"
  e2e_install "$dir"
  { printf '\357\273\277'; cat "$CFG"; } > "$E2E_TMP/bom.cfg"
  cp "$E2E_TMP/bom.cfg" "$E2E_TMP/bom.copy"
  start "$dir" IDAPI32_CFG="$E2E_TMP/bom.cfg"
  w=$(e2e_windows Quorvane | head -n 1)
  e2e_key "$w" alt+a
  e2e_wait_file "$E2E_TMP/editor.log"
  sleep 0.3
  e2e_finish
  [ ! -e "$E2E_BOXES" ] || e2e_fail "a message box: $(cat "$E2E_BOXES")"
  grep -q '^Alias : DEMO' "$dir/TARNEL32.Txt" && grep -q '^Alias : SALES' "$dir/TARNEL32.Txt" \
    || e2e_fail "aliases not reported"
  cmp -s "$E2E_TMP/bom.cfg" "$E2E_TMP/bom.copy" || e2e_fail "the configuration changed"
  expect_entries "$dir" "TARNEL32.Txt $installed"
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

# Loads page file $2 in the preview of the program in directory $1: the box
# shows $3; the preview still answers Alt+C, and the program ends with 0.
expect_page_file_refused() {
  dir=$1
  e2e_install "$dir"
  start "$dir"
  w=$(e2e_windows Quorvane | head -n 1)
  # Focus starts on "&Analyse": Tab to the radio group, Right to "Printer".
  e2e_key "$w" Tab Right alt+a
  preview=$(e2e_windows "Print Preview" | head -n 1)
  [ -n "$preview" ] || e2e_fail "no preview window"
  sleep 0.3
  click_load_report "$preview"
  dialog=$(e2e_windows "Load report" | head -n 1)
  [ -n "$dialog" ] || e2e_fail "no Load report dialog"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  # The dialog lists a directory while its name is typed, and a listing that
  # comes in mid-way can rewrite the name: typed again once it is known.
  xdotool type --delay 2 "$2"
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 2 "$2"
  xdotool key Return
  e2e_expect_box Quorvane "$3"
  e2e_key "$(e2e_other_window "$w")" Return
  e2e_key "$preview" alt+c
  i=0
  while xdotool search --onlyvisible --name '^Print Preview$' >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 100 ] || e2e_fail "the preview did not answer Alt+C"; sleep 0.1
  done
  e2e_finish
  expect_entries "$dir" "$installed"
}

case_page_file_fifo() {
  mkfifo "$E2E_TMP/fifo.QRP"
  expect_page_file_refused "$E2E_TMP/pages-fifo" "$E2E_TMP/fifo.QRP" \
    "Cannot read the file $E2E_TMP/fifo.QRP: not a regular file"
  [ -p "$E2E_TMP/fifo.QRP" ] || e2e_fail "the FIFO changed"
}

case_page_file_link_to_fifo() {
  mkfifo "$E2E_TMP/target-fifo"
  ln -s "$E2E_TMP/target-fifo" "$E2E_TMP/link-fifo.QRP"
  expect_page_file_refused "$E2E_TMP/pages-link-fifo" "$E2E_TMP/link-fifo.QRP" \
    "Cannot read the file $E2E_TMP/link-fifo.QRP: not a regular file"
  [ -p "$E2E_TMP/target-fifo" ] && [ "$(readlink "$E2E_TMP/link-fifo.QRP")" = "$E2E_TMP/target-fifo" ] \
    || e2e_fail "the link or its FIFO changed"
}

case_page_file_link_to_dev_zero() {
  ln -s /dev/zero "$E2E_TMP/zero.QRP"
  expect_page_file_refused "$E2E_TMP/pages-zero" "$E2E_TMP/zero.QRP" \
    "Cannot read the file $E2E_TMP/zero.QRP: not a regular file"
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
  expect_page_file_refused "$E2E_TMP/pages-heavy" "$f" "The QuickReport file is damaged or incomplete"
  [ "$(cksum < "$f")" = "$sum" ] || e2e_fail "the page file changed"
}

# ---------------------------------------------------------------- the table

# Each case under its group; the arguments pick groups or cases (none: all).
cases() {
  cat <<'EOF'
name symlink_at_name
name dangling_link_at_name
name setid_report
name private_report
name read_only_report
name directory_at_name
name socket_at_name
name non_utf8_directory
name accented_directory
save killed_while_writing
save killed_before_flush
engine engine_cut_at_5000
engine engine_cut_at_50000
engine engine_is_directory
engine window_destroyed
config config_fifo
config config_link_to_dev_zero
config config_with_byte_order_mark
pages page_file_fifo
pages page_file_link_to_fifo
pages page_file_link_to_dev_zero
pages page_file_heavy
EOF
}

picked=$(cases | awk -v want=" $* " 'want == "  " || index(want, " " $1 " ") || index(want, " " $2 " ") { print $2 }')
[ -n "$picked" ] || e2e_fail "no case named $*"
for c in $picked; do
  echo "case $c"; "case_$c" || exit 1
done
echo "PASS"
