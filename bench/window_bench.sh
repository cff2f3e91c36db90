#!/usr/bin/env bash
# What the program's windows cost on the screen and in memory, per renderer
# variant, in the real program on a virtual display (Xvfb 1920x1080, openbox)
# with an empty home:
#
#   mapped    exec -> the main window is mapped (xdotool sees it)
#   content   exec -> the main window shows more than one colour (its first
#             content painted; a blank or white window has one)
#   settled   exec -> the main window's picture stops changing (the same
#             picture in three grabs in a row, the time of the first of them)
#   pss       the proportional set size of the program and every process it
#             started (web, network processes), idle 10 s after settling
#
#   bench/window_bench.sh [runs] [variant=program[,ENV=VALUE...]]...
#
# A variant names a program binary and the environment it runs in; the
# WebKit variables select the renderer WebKit would pick otherwise:
#   WEBKIT_DISABLE_DMABUF_RENDERER=1  no DMA-BUF renderer
#   WEBKIT_DISABLE_COMPOSITING_MODE=1 no accelerated compositing
# Without variants: the build's program as it is. Prints each variant's
# medians over the runs, in milliseconds and MB, and the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
variants=("$@")
[[ ${#variants[@]} -gt 0 ]] || variants=("build=build/src/app/mirabelquill")

scratch=$(mktemp -d)
pid=""
cleanup() {
  [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null || true
  kill ${xvfb:-} ${openbox:-} 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
until [[ -s $scratch/display ]]; do sleep 0.05; done
export DISPLAY=":$(head -n 1 "$scratch/display")"
openbox --sm-disable >/dev/null 2>&1 &
openbox=$!
sleep 1

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The process and its descendants, by the parent links in /proc.
tree_pids() {
  local all=("$1") queue=("$1") p child
  while [[ ${#queue[@]} -gt 0 ]]; do
    p=${queue[0]}
    queue=("${queue[@]:1}")
    for child in $(cat /proc/"$p"/task/*/children 2>/dev/null); do
      all+=("$child")
      queue+=("$child")
    done
  done
  echo "${all[@]}"
}

pss_mb() {
  local total=0 p kb
  for p in $(tree_pids "$1"); do
    kb=$(awk '/^Pss:/ { print $2 }' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo $((total / 1024))
}

# one_run <program> <env...>: prints "mapped content settled pss".
one_run() {
  local program=$1
  shift
  local home="$scratch/home" start window="" mapped content="" settled="" last="" same=0 first_same=0 t sig colours
  rm -rf "$home"
  mkdir -p "$home"
  start=$(now_ms)
  env -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" NO_AT_BRIDGE=1 "$@" \
    "$program" >/dev/null 2>&1 &
  pid=$!
  until [[ -n $window ]]; do
    window=$(xdotool search --onlyvisible --name '^MirabelQuill$' 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] || sleep 0.02
  done
  mapped=$(($(now_ms) - start))
  while [[ -z $settled ]]; do
    t=$(($(now_ms) - start))
    read -r colours sig < <(import -silent -window "$window" png:- 2>/dev/null |
      identify -format '%k %#\n' - 2>/dev/null || echo "0 none")
    if [[ -z $content && ${colours:-0} -gt 1 ]]; then content=$t; fi
    if [[ -n $content && $sig == "$last" ]]; then
      same=$((same + 1))
      [[ $same -ge 2 ]] && settled=$first_same
    else
      same=0
      first_same=$t
      last=$sig
    fi
    ((t < 60000)) || { echo "the main window did not settle within 60 s" >&2; exit 1; }
  done
  sleep 10
  local pss
  pss=$(pss_mb "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  echo "$mapped $content $settled $pss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-28s %10s %10s %10s %8s\n' variant "mapped ms" "content ms" "settled ms" "PSS MB"
for variant in "${variants[@]}"; do
  name=${variant%%=*}
  spec=${variant#*=}
  IFS=, read -r -a parts <<<"$spec"
  program=${parts[0]}
  envs=("${parts[@]:1}")
  [[ -x $program ]] || { echo "no program at $program" >&2; exit 1; }
  results=()
  for ((i = 0; i < runs; i++)); do results+=("$(one_run "$program" "${envs[@]}")"); done
  col() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{ print $c }' | median; }
  printf '%-28s %10s %10s %10s %8s\n' "$name" "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
