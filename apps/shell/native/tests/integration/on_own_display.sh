#!/usr/bin/env bash
# Runs a test program on an X server of its own. A test that synthesises keys needs one: keys go
# to whichever window has the input focus, and on the suite's shared display a window that
# another test maps at that moment takes it.
# Usage: on_own_display.sh PROGRAM [ARGS...]
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" "$@"
