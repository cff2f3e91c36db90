#!/usr/bin/env bash
# Makes the feedback sound that the program embeds (src/keyboard/assets/
# feedback.mp3): a soft two-tone chime of 29,000 samples, which LAME turns
# into 25 MPEG-1 Layer III frames at a constant 128 kbit/s, 44,100 Hz mono,
# 10,449 bytes, without ID3 or Xing tags. Needs sox and lame; the build only
# needs the file, which is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -D -n -r 44100 -c 1 -b 16 "$work/chime.wav" \
  synth 29000s sine 1318.5 sine 1975.5 remix - fade h 0.003 29000s 0.55 vol 0.35
lame --quiet -t --cbr -b 128 -m m --noreplaygain "$work/chime.wav" src/keyboard/assets/feedback.mp3
