#!/bin/sh
# Takes a screenshot of the real window under a private X server.
# Usage: tools/screenshot.sh BINARY OUTPUT.png [KEYS...]
# The keys (xdotool names) are typed one per frame before the picture is taken.
set -eu
bin=$1 out=$2
shift 2
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
display=":$(head -n1 "$fifo")"
rm -f "$fifo"
trap 'kill $xvfb 2>/dev/null' EXIT
DISPLAY=$display "$bin" &
app=$!
window=$(DISPLAY=$display xdotool search --sync --name '^Velmora$' | head -n1)
sleep 0.5
for key in "$@"; do
  DISPLAY=$display xdotool key --window "$window" "$key"
  sleep 0.1
done
sleep 0.4
DISPLAY=$display import -window "$window" "$out"
DISPLAY=$display xdotool key --window "$window" Escape
wait $app
