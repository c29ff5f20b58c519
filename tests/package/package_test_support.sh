# What the package tests share: the processes they start and end, bounded
# waits, a page server, a display and a session bus of their own, and the
# installed program run with a home of the test's own. Sourced after the test
# sets `test_name`, `deadline` and `work`; the test's EXIT trap calls
# end_started_processes.

pids=()

end_started_processes() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

fail() {
  echo "$test_name: FAIL: $*" >&2
  exit 1
}

# Waits until the command succeeds, for at most `deadline` seconds; gives up at
# once when the process `watch` (when given) has ended.
wait_for() {
  local what=$1 watch=$2
  shift 2
  local end=$((SECONDS + deadline))
  until "$@"; do
    if [ -n "$watch" ] && ! kill -0 "$watch" 2>/dev/null; then
      return 1
    fi
    [ "$SECONDS" -lt "$end" ] || fail "no $what within ${deadline} s"
    sleep 0.1
  done
}

# Serves the folder on a loopback port of its own choosing; sets `port`.
serve_folder() {
  python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$work/server.log" 2>&1 &
  local server=$!
  pids+=("$server")
  server_port() { grep -Eo 'port [0-9]+' "$work/server.log" >/dev/null 2>&1; }
  wait_for "page server" "$server" server_port || fail "the page server ended: $(cat "$work/server.log")"
  port=$(grep -Eo 'port [0-9]+' "$work/server.log" | head -n 1 | cut -d' ' -f2)
}

# A display and a session bus of the test's own; Xvfb writes its number once
# it accepts clients, and the program takes its application id on the bus.
start_display_and_bus() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  local xvfb=$!
  pids+=("$xvfb")
  display_ready() { grep -q '^[0-9][0-9]*$' "$work/display"; }
  wait_for "X display" "$xvfb" display_ready || fail "Xvfb ended"
  dbus-daemon --nofork --config-file=tests/e2e/session-bus.conf --print-address=4 \
    4>"$work/bus" >/dev/null 2>&1 &
  local bus=$!
  pids+=("$bus")
  bus_ready() { grep -q '^unix:' "$work/bus" 2>/dev/null; }
  wait_for "session bus" "$bus" bus_ready || fail "dbus-daemon ended"
}

# Starts the program installed beneath the root `$1` with the home `$2`; sets
# `program`. The user record names that home (nss_wrapper), and the engine's
# own folders follow HOME and XDG_*, so nothing lands in the real user's home.
start_installed_program() {
  local root=$1 home=$2
  echo "tester:x:$(id -u):$(id -g):tester:$home:/bin/sh" >"$work/passwd"
  echo "tester:x:$(id -g):" >"$work/group"
  env DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus")" \
    LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_PASSWD="$work/passwd" NSS_WRAPPER_GROUP="$work/group" \
    HOME="$home" XDG_DATA_HOME="$work/xdg-data" XDG_CACHE_HOME="$work/xdg-cache" \
    XDG_CONFIG_HOME="$work/xdg-config" DISPLAY=":$(cat "$work/display")" NO_AT_BRIDGE=1 \
    "$root/usr/bin/brenikzarp" </dev/null >"$work/stdout" 2>"$work/stderr" &
  program=$!
  pids+=("$program")
}
