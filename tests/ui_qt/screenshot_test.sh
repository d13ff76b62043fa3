#!/usr/bin/env bash
# Starts mdfsalvage-gui on a virtual X display, browses DATAFILE, shows the rows of
# TABLE and saves the window as OUT.png; fails unless a picture of the window size
# was written.
#   screenshot_test.sh GUI DATAFILE TABLE OUT.png
set -euo pipefail
gui=$1 datafile=$2 table=$3 out=$4
rm -f "$out"
unset QT_QPA_PLATFORM  # the real X platform of xvfb, not offscreen
# The X and D-Bus client libraries keep a few allocations until exit; a sanitizer
# build would report them as leaks of the program.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export MDFSALVAGE_LOG_DIR=${MDFSALVAGE_LOG_DIR:-$(dirname "$out")/test-logs}
xvfb-run -a -s "-screen 0 1280x800x24" "$gui" --open-datafile "$datafile" --select-table "$table" \
  --screenshot "$out"
[ -s "$out" ] || { echo "no picture written" >&2; exit 1; }
# PNG header: width and height as big-endian 32-bit numbers at bytes 16 and 20.
size=$(od -An -tu1 -j16 -N8 "$out" | awk '{print $3*256+$4 "x" $7*256+$8}')
echo "picture $out: $size"
[ "$size" = "1148x709" ] || { echo "unexpected size $size" >&2; exit 1; }
