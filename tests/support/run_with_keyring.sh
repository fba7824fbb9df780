#!/usr/bin/env bash
# Runs a command against a real Secret Service: a private D-Bus session bus with gnome-keyring,
# its login keyring created and unlocked by a throw-away password, all under a temporary home
# that is removed afterwards. The command sees SPECTRUM_TEST_KEYRING=1.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    for tool in dbus-run-session gnome-keyring-daemon; do
        command -v "$tool" >/dev/null || { echo "run_with_keyring: $tool is missing (scripts/install-deps)" >&2; exit 1; }
    done
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
        dbus-run-session -- bash "$0" --inside "$@"
    exit $?
fi
shift
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# --unlock reads the password from standard input and creates the login keyring with it.
eval "$(printf 'keyring-test-password' | gnome-keyring-daemon --unlock --components=secrets)"
export SPECTRUM_TEST_KEYRING=1
output=$("$@" 2>&1) && status=0 || status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ] && grep -q '\[  SKIPPED \]' <<<"$output"; then
    echo "run_with_keyring: a test skipped although the keyring runs" >&2
    exit 1
fi
exit "$status"
