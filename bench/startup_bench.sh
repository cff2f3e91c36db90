#!/usr/bin/env bash
# Start-up time of the program: from the moment the process is started to
# setup's last step ("[Setup] Backend ready flag set to true", just before
# "backend-ready" goes to the windows), read from the program's standard
# output. Each run starts the program, waits for the line and ends it with
# SIGTERM.
#
#   bench/startup_bench.sh [runs] [program]
#
# Runs with a fresh home (the store is made) and then with the same home
# again (the store is opened); prints every run and the median of each, in
# milliseconds. Without DISPLAY it runs on a virtual display (Xvfb, openbox).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
program=${2:-build/src/app/mirabelquill}
[[ -x $program ]] || { echo "no program at $program: build it first (scripts/dev.sh run builds it)" >&2; exit 1; }

scratch=$(mktemp -d)
cleanup() {
  kill ${xvfb:-} ${openbox:-} 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

if [[ -z ${DISPLAY:-} ]]; then
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  until [[ -s $scratch/display ]]; do sleep 0.05; done
  export DISPLAY=":$(head -n 1 "$scratch/display")"
  openbox --sm-disable >/dev/null 2>&1 &
  openbox=$!
fi

now_ns() { date +%s%N; }

# one_run <home>: prints the milliseconds to the ready line.
one_run() {
  local home=$1 fifo="$scratch/out" start end pid line
  rm -f "$fifo"
  mkfifo "$fifo"
  start=$(now_ns)
  env -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CONFIG_HOME HOME="$home" "$program" >"$fifo" 2>/dev/null &
  pid=$!
  end=""
  exec 4<"$fifo"
  while IFS= read -r -u 4 line; do
    if [[ $line == *"[Setup] Backend ready flag set to true"* ]]; then
      end=$(now_ns)
      break
    fi
  done
  # Ends it cleanly (the store closes), reading on so that it never blocks.
  kill -TERM "$pid" 2>/dev/null || true
  cat <&4 >/dev/null
  exec 4<&-
  wait "$pid" 2>/dev/null || true
  [[ -n $end ]] || { echo "the program ended before it was ready" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

fresh=()
existing=()
for ((i = 0; i < runs; i++)); do
  home="$scratch/home-$i"
  mkdir -p "$home"
  fresh+=("$(one_run "$home")")
  existing+=("$(one_run "$home")")
done
echo "fresh home (store made):   ${fresh[*]} ms; median $(printf '%s\n' "${fresh[@]}" | median) ms"
echo "same home (store opened):  ${existing[*]} ms; median $(printf '%s\n' "${existing[@]}" | median) ms"
