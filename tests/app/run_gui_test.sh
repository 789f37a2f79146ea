#!/usr/bin/env bash
# Runs one GUI test program as on a user's desktop: on a private Xvfb display of its own
# (xcb platform, software OpenGL; VELMORA_TEST_SCREEN=WxH for another screen than
# 1280x1024) with a window manager (openbox) that manages its windows, and with HOME
# and the XDG folders in a fresh temporary folder, so that no test touches the real
# home and tests can run side by side.
set -u
for a in "$@"; do
    # Listing the tests needs no display.
    [ "$a" = "--gtest_list_tests" ] && exec "$@"
done
for tool in Xvfb openbox xauth xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "GUI tests need $tool (Debian packages xvfb, openbox, xauth and x11-utils): it is not installed" >&2
        exit 1
    fi
done
root=$(mktemp -d "${TMPDIR:-/tmp}/velmora-gui.XXXXXX") || exit 1
xvfb= wm= test=
cleanup() {
    [ -n "$test" ] && kill "$test" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    [ -n "$wm" ] && wait "$wm" 2>/dev/null
    [ -n "$xvfb" ] && wait "$xvfb" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"

# Waits until the command succeeds, for at most the given seconds.
wait_until() {  # seconds, command...
    local limit=$(( $1 * 10 )) i=0; shift
    until "$@"; do
        i=$((i + 1))
        [ $i -ge $limit ] && return 1
        sleep 0.1
    done
}

# The server picks a free display itself (-displayfd), so parallel tests never collide,
# and it takes only clients that hold this run's cookie.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
touch "$root/server.auth" "$root/client.auth"
xauth -q -f "$root/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
: > "$root/display"
Xvfb -displayfd 3 -screen 0 "${VELMORA_TEST_SCREEN:-1280x1024}x24" -nolisten tcp -noreset -auth "$root/server.auth" 3>"$root/display" \
    >"$root/xvfb.log" 2>&1 &
xvfb=$!
# The number is written, newline-terminated, once the server takes connections.
number_written() { local d; d=$(cat "$root/display"; echo .); [[ $d =~ ^[0-9]+$'\n'\.$ ]]; }
have_display() { number_written || ! kill -0 "$xvfb" 2>/dev/null; }
wait_until 60 have_display
if ! number_written; then
    echo "Xvfb did not start:" >&2; cat "$root/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(tr -d '\n' < "$root/display")" XAUTHORITY="$root/client.auth"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
if ! xprop -root >/dev/null 2>&1; then
    echo "cannot connect to Xvfb on $DISPLAY:" >&2; cat "$root/xvfb.log" >&2
    exit 1
fi

# The window manager with its own configuration and the system's themes, whatever the
# caller's XDG folders are (a test may run this script from inside another).
XDG_CONFIG_HOME="$root/wm" XDG_CONFIG_DIRS=/etc/xdg XDG_DATA_DIRS=/usr/local/share:/usr/share HOME="$root/home" \
    openbox --sm-disable >"$root/openbox.log" 2>&1 &
wm=$!
# openbox names itself on the root window once it manages windows.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wm_settled() { wm_ready || ! kill -0 "$wm" 2>/dev/null; }
wait_until 60 wm_settled
if ! wm_ready; then
    echo "the window manager did not start on $DISPLAY:" >&2; cat "$root/openbox.log" "$root/xvfb.log" >&2
    exit 1
fi

export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" XDG_DATA_DIRS="$root/data" \
       XDG_CONFIG_DIRS="$root/config" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 VELMORA_TEST_ROOT="$root"
# The software renderer draws on the calling thread: fewer threads for the leak
# checker to stop at exit, and none competing with the tests on a loaded machine.
export LP_NUM_THREADS=0
unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
# Under the leak checker, the window system's and driver's own leaks are not ours.
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp:print_suppressions=0"
# The leak checker's own walk of the dynamic TLS crashes on the entries that the
# dlopened driver libraries leave (a bogus range, read at exit): it does not track them.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
# In the background, so that a signal to this script ends the test and its display at once.
"$@" 2>&1 &
test=$!
wait "$test"
status=$?
test=
exit $status
