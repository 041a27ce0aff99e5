#!/bin/sh
# Runs the desktop benchmarks on a display and a sound device of their own:
# Xvfb, and SDL's disk audio driver, which paces its callback in real time.
#   bench/desktop/run.sh BUILD_DIR [benchmark options...]
set -eu
build=${1:?usage: run.sh BUILD_DIR [benchmark options...]}
shift
fd_file=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x1024x24 -r -nolisten tcp -noreset >"$fd_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$fd_file"' EXIT
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$fd_file")" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
  "$build/bench/desktop/desktop_bench" "$@"
