#!/bin/sh
# The built program under a real X server (Xvfb), driven by xdotool as a
# person would: start, the window with its list, Alt+C; and a start without the
# engine: its error box answered with Enter, then the empty window.
# Usage: e2e_startup.sh BUILD_DIR. Screenshots go to BUILD_DIR/e2e-*.png.
set -u
build=$1
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool missing"; exit 77; }
done

fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
# Xvfb picks a free display itself; -noreset keeps it from restarting (and
# refusing connections) each time the last program leaves.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1)); [ $i -gt 100 ] && fail "Xvfb did not start"; sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM

printf '[DATABASES\\DBDEMOS\\DB INFO]\nTYPE=STANDARD\nPATH=/srv/demos\n\n[DATABASES\\BCDEMOS\\DB INFO]\nTYPE=STANDARD\nPATH=/srv/bc\n' >"$work/idapi32.cfg"

# The visible window titled Quorvane of the given size, once it is there.
window_of_size() {
    i=0
    while [ $i -lt 200 ]; do
        for w in $(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null); do
            if xdotool getwindowgeometry "$w" | grep -q "Geometry: $1"; then echo "$w"; return 0; fi
        done
        i=$((i + 1)); sleep 0.1
    done
    return 1
}

# Sends keys to a window once it has the keyboard.
keys_to() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    sleep 0.2
    shift
    xdotool key "$@"
}

wait_exit() {
    i=0
    while kill -0 "$1" 2>/dev/null; do
        i=$((i + 1)); [ $i -gt 200 ] && { kill "$1"; fail "program did not end"; }; sleep 0.1
    done
    wait "$1"
}

# 1. A plain start: the main window (client area 279x282) with its list; Alt+C ends it with 0.
IDAPI32_CFG="$work/idapi32.cfg" "$build/tarnel32" &
pid=$!
main=$(window_of_size 279x282) || fail "main window did not appear"
sleep 0.5
import -window root "$build/e2e-main-window.png"
keys_to "$main" alt+c
wait_exit $pid; rc=$?
[ $rc -eq 0 ] || fail "exit code $rc after Alt+C"

# 2. No engine beside the program nor on the library path: the box first, then the empty window.
mkdir "$work/alone"
cp "$build/tarnel32" "$work/alone/"
(cd "$work/alone" && exec ./tarnel32) &
pid=$!
box=""
i=0
while [ -z "$box" ] && [ $i -lt 200 ]; do
    box=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -1); i=$((i + 1)); sleep 0.1
done
[ -n "$box" ] || fail "error box did not appear"
xdotool getwindowgeometry "$box" | grep -q "Geometry: 279x282" && fail "main window shown before the box"
sleep 0.3
import -window root "$build/e2e-engine-box.png"
keys_to "$box" Return
main=$(window_of_size 279x282) || fail "main window did not follow the box"
sleep 0.5
import -window root "$build/e2e-empty-window.png"
keys_to "$main" alt+c
wait_exit $pid; rc=$?
[ $rc -eq 0 ] || fail "exit code $rc after the engine failure"
echo "PASS"
