#!/usr/bin/env bash
# Runs a test program on an X server of its own with a window manager, for what only a window
# manager does: minimising, honouring a client's resize, giving focus or withholding it. The
# suite's shared display has no window manager, and one there would act on every other test's
# windows too.
# Usage: with_window_manager.sh PROGRAM [ARGS...]
set -euo pipefail

if [ -z "${ORLAYA_OWN_DISPLAY:-}" ]; then
  export ORLAYA_OWN_DISPLAY=1
  exec "$(dirname "$0")/on_own_display.sh" "$0" "$@"
fi

log=$(mktemp)
openbox --sm-disable >"$log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -f "$log"' EXIT

# The window manager is up once it has announced itself on the root window.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for _ in $(seq 100); do
  if ! kill -0 "$wm" 2>/dev/null; then
    cat "$log" >&2
    echo "with_window_manager.sh: openbox exited" >&2
    exit 1
  fi
  wm_ready && break
  sleep 0.1
done
wm_ready || { echo "with_window_manager.sh: openbox did not come up" >&2; exit 1; }

"$@"
