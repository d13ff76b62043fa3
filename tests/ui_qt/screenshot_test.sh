#!/usr/bin/env bash
# Starts mdfsalvage-gui on virtual X displays and saves a set of pictures into
# OUTDIR: the start state at 100 % and 150 % scale, a maximised window showing the
# rows of TABLE of DATAFILE, the fragment tools' panel and the English window. Fails unless every
# picture was written at the expected size.
#   screenshot_test.sh GUI DATAFILE TABLE OUTDIR
set -euo pipefail
gui=$1 datafile=$2 table=$3 outdir=$4
mkdir -p "$outdir"
unset QT_QPA_PLATFORM  # the real X platform of xvfb, not offscreen
# The X and D-Bus client libraries keep a few allocations until exit; a sanitizer
# build would report them as leaks of the program.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export MDFSALVAGE_LOG_DIR=${MDFSALVAGE_LOG_DIR:-$outdir/test-logs}
# The last folder of the file dialogs is not taken from the user running the test.
export XDG_CONFIG_HOME=$outdir/config

# picture NAME SCREEN EXPECTED-SIZE [ENV=VALUE ...] -- GUI OPTIONS
picture() {
  local name=$1 screen=$2 want=$3; shift 3
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  local out=$outdir/$name.png
  rm -f "$out"
  env "${envs[@]}" xvfb-run -a -s "-screen 0 ${screen}x24" "$gui" "$@" --screenshot "$out"
  [ -s "$out" ] || { echo "no picture $out" >&2; exit 1; }
  # PNG header: width and height as big-endian 32-bit numbers at bytes 16 and 20.
  local size
  size=$(od -An -tu1 -j16 -N8 "$out" | awk '{print $3*256+$4 "x" $7*256+$8}')
  echo "picture $out: $size"
  [ "$size" = "$want" ] || { echo "unexpected size $size of $out (want $want)" >&2; exit 1; }
}

picture start-100 1280x800 1148x709 LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= --
# 1080 / 1.5 = 720 pixels of screen: the window leaves room for its title bar
# (24 pixels at 100 %) and scrolls.
picture start-150 1920x1080 1722x1044 LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= QT_SCALE_FACTOR=1.5 --
# A screen smaller than the start arrangement at 150 %: the window fits the screen and scrolls.
picture small-screen-150 1280x800 1280x764 LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= QT_SCALE_FACTOR=1.5 --
# A 1280 x 720 screen, both languages, with the fragment tools: the window with its
# title bar on the screen.
picture small-screen-720 1280x720 1280x696 LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= -- --expert-tools --open-datafile "$datafile" --select-table "$table"
picture english-720 1280x720 1280x696 LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= -- --expert-tools --open-datafile "$datafile" --select-table "$table"
picture english-150 1920x1080 1722x1044 LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= QT_SCALE_FACTOR=1.5 -- --open-datafile "$datafile" --select-table "$table"
picture maximised-rows 1600x1000 1600x1000 LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= -- --maximized --open-datafile "$datafile" --select-table "$table"
picture expert-panel 1600x1000 1588x709 LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= -- --expert-tools --open-datafile "$datafile" --select-table "$table"
# Captions and messages in English where the locale is not Chinese.
picture english 1280x800 1148x709 LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= -- --open-datafile "$datafile" --select-table "$table"
