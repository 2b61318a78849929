#!/bin/sh
# Runs a command beside a Secret Service of its own: a private session bus with GNOME
# Keyring's daemon over an unlocked, unencrypted test keyring in a temporary home. The command
# sees KORVELIN_TEST_KEYRING=1. Nothing of the user's own keyring or bus is touched.
set -eu
home=$(mktemp -d /tmp/korvelin-keyring-XXXXXX)
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/.local/share/keyrings" "$home/run"
chmod 700 "$home" "$home/run"
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  > "$home/.local/share/keyrings/login.keyring"
printf 'login' > "$home/.local/share/keyrings/default"
chmod 600 "$home/.local/share/keyrings/"*
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
export KORVELIN_TEST_KEYRING=1
dbus-run-session -- sh -c '
  gnome-keyring-daemon --start --foreground --components=secrets >/dev/null 2>&1 &
  daemon=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "no Secret Service came up" >&2; exit 1; fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  exit "$status"
' sh "$@"
