#!/bin/sh
# Runs a program in a private D-Bus session whose Secret Service is a gnome-keyring of its own:
# a throwaway home, and a "login" keyring that the daemon creates and unlocks with the password
# it reads on stdin, so nothing prompts and the user's keyrings are never touched.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/tulm-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
       XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
unset GNOME_KEYRING_CONTROL
dbus-run-session -- sh -c '
    printf "%s" "throwaway-$$" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' keyring "$@"
