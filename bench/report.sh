#!/bin/sh
# The project's figures in one run, side by side: drawing against the store
# floor and SDL, a headless start against a program that does nothing,
# headless passes per second, mixing against libxmp and libopenmpt, peak
# memory, launch to first frame, CPU while the title waits.
#   bench/report.sh BUILD_DIR
# REPORT_REPS (default 5), REPORT_TITLE_REPS (3) and REPORT_TITLE_SECONDS (20)
# set how many runs each median takes; REPORT_PARTS (e.g. window,movie) picks
# parts: frames, start, headless, mixing, window, movie, page.
exec python3 "$(dirname "$0")/report.py" "$@"
