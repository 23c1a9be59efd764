#!/usr/bin/env bash
# Runs a credential-store test program against a Secret Service of its own, never the user's:
#   keyring     a private session bus with an unlocked keyring daemon in a temporary HOME
#   locked      the same; the tests lock the keyring themselves and nobody answers a prompt
#   no-service  a private session bus on which no Secret Service runs or can be started
#   no-bus      no session bus at all
# The program learns the mode from ORLAYA_SECRET_SERVICE_MODE and runs only that mode's tests;
# a program whose tests are not named after the modes names its own in
# ORLAYA_SECRET_SERVICE_FILTER.
# Usage: with_secret_service.sh MODE PROGRAM [ARGS...]
set -euo pipefail

mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

case "$mode" in
  keyring) filter='SecretServiceKeyring.*' ;;
  locked) filter='SecretServiceLocked.*' ;;
  no-service | no-bus) filter='SecretServiceAbsent.*' ;;
  *) echo "unknown mode: $mode" >&2; exit 2 ;;
esac
filter=${ORLAYA_SECRET_SERVICE_FILTER:-$filter}

# First pass: put the run on a bus of its own (or on none), then come back for the second pass.
if [ -z "${ORLAYA_SECRET_SERVICE_MODE:-}" ]; then
  export ORLAYA_SECRET_SERVICE_MODE=$mode
  if [ "$mode" = no-bus ]; then
    unset DISPLAY WAYLAND_DISPLAY
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orlaya-no-session-bus
    exec "$0" "$mode" "$@"
  fi
  exec dbus-run-session --config-file="$here/private_session_bus.conf" -- "$0" "$mode" "$@"
fi

# Every folder the keyring daemon or libsecret could use is private to this run, so a daemon
# of the user's own session is neither found nor replaced.
home=$(mktemp -d)
keyring_pid=
cleanup() {
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"

bus_call() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    "org.freedesktop.DBus.$1" string:org.freedesktop.secrets
}

if [ "$mode" = keyring ] || [ "$mode" = locked ]; then
  eval "$(printf test | gnome-keyring-daemon --daemonize --unlock --components=secrets)"
  for _ in $(seq 100); do
    if bus_call NameHasOwner | grep -q true; then
      break
    fi
    sleep 0.1
  done
  keyring_pid=$(bus_call GetConnectionUnixProcessID | awk '{print $2}')
fi

status=0
"$@" --gtest_filter="$filter" || status=$?
exit "$status"
