# Sourced by the service's end-to-end scripts: starts quellmark-server ($server)
# on a free loopback port, and stops whatever it started when the script ends.
svc_pids=()

# start_service LOG ARGS...: sets svc_pid and svc_port once it listens.
start_service() {
  local log=$1
  shift
  # The log exists before the service opens it, so that reading it cannot fail.
  : >"$log"
  "$server" --listen 127.0.0.1:0 "$@" 2>>"$log" &
  svc_pid=$!
  svc_pids+=("$svc_pid")
  svc_port=""
  for _ in $(seq 100); do
    svc_port=$(sed -n 's|.*listening on https*://127.0.0.1:\([0-9]*\).*|\1|p' "$log")
    [ -n "$svc_port" ] && return 0
    sleep 0.1
  done
  cat "$log"
  echo "the service did not start"
  return 1
}

stop_services() {
  for p in "${svc_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_services EXIT

# post_selftest_daily OUT API: the game's daily self-test posts its run to the service at
# API (its data in $QUELLMARK_DATA_DIR); sets date and secs from what it printed in
# OUT/game.txt, or fails.
post_selftest_daily() {
  "$game" --headless --selftest --daily --api="$2" >"$1/game.txt" 2>"$1/game.err" || {
    tail -n 5 "$1/game.txt" "$1/game.err"; echo "the self-test failed"; return 1; }
  grep -q '^POSTED 200 ' "$1/game.txt" || { tail -3 "$1/game.txt"; echo "no POSTED 200"; return 1; }
  date=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\1/p" "$1/game.txt")
  secs=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\2/p" "$1/game.txt")
}
