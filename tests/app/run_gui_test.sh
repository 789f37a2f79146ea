#!/usr/bin/env bash
# Runs one GUI test program under Xvfb (xcb platform, software OpenGL) with HOME and
# the XDG folders in a fresh temporary folder, so no test touches the real home.
set -u
for a in "$@"; do
    # Listing the tests needs no display.
    [ "$a" = "--gtest_list_tests" ] && exec "$@"
done
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "GUI tests need xvfb-run (Debian packages xvfb and xauth): it is not installed" >&2
    exit 1
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/velmora-gui.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" XDG_DATA_DIRS="$root/data" \
       XDG_CONFIG_DIRS="$root/config" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 VELMORA_TEST_ROOT="$root"
# Under the leak checker, the window system's and driver's own leaks are not ours.
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp:print_suppressions=0"
unset XAUTHORITY
run() { xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@" 2>&1; }
# The leak checker's own thread can crash while the software renderer's threads wind
# down at exit. That is no verdict on the test: run it once more. A leak report, a
# failed test or any other crash still fails.
out=$(run "$@"); status=$?
if [ $status -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" <<< "$out" \
   && grep -q "^\[  PASSED  \]" <<< "$out" && ! grep -q "^\[  FAILED  \]" <<< "$out" \
   && ! grep -q "ERROR: LeakSanitizer: detected memory leaks" <<< "$out"; then
    printf '%s\n(the leak checker crashed at exit; running the test again)\n' "$out"
    out=$(run "$@"); status=$?
fi
printf '%s\n' "$out"
exit $status
