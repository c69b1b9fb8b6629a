#!/usr/bin/env bash
# Serves from the working folder ($ZORVIK_HOME, default run/ in the checkout) with the built
# programs ($ZORVIK_BIN, default build/default), until SIGTERM or Ctrl-C:
#  - without a settings file, or with the one this script wrote (its first line is the marker
#    below), the demo processor runs on 127.0.0.1 and the settings file is written to use it;
#    a settings file of your own (no marker) names the real processor, and no demo starts;
#  - with the demo processor, demo merchant values are stored only when none are configured;
#  - it prints the one line that sends a transaction through the server.
# Further arguments go to the server. ZORVIK_PORT, ZORVIK_LISTEN and ZORVIK_DEMO_PORT (0: any free
# port) change the demo settings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${ZORVIK_BIN:-$root/build/default}" && pwd)"
home="${ZORVIK_HOME:-$root/run}"
port="${ZORVIK_PORT:-9100}"
listen="${ZORVIK_LISTEN:-0.0.0.0}"
demo_port="${ZORVIK_DEMO_PORT:-9443}"
marker="# Written by scripts/run.sh for the demo processor: rewritten at every run while this line stays."
settings=ZorvikServer.conf

mkdir -p "$home"
cd "$home"
home="$(pwd)"

demo_pid=""
stop_demo() {
  if [ -n "$demo_pid" ]; then
    kill -TERM "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
}
trap stop_demo EXIT

start_demo() {
  rm -f demo-processor.port
  "$bin/zorvik_demo_processor" --folder demo-processor --port "$demo_port" --port-file demo-processor.port &
  demo_pid=$!
  for _ in $(seq 300); do
    [ -s demo-processor.port ] && return 0
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "The demo processor did not start." >&2
  exit 1
}

write_demo_settings() {
  cat > "$settings" <<SETTINGS
$marker
# To use a real processor, replace this file with your own (see README, "Settings").
listen_address = $listen
port = $port
processor_host = localhost
processor_port = $(cat demo-processor.port)
ca_file = demo-processor/ca.pem
SETTINGS
}

if [ ! -e "$settings" ] || [ "$(head -n 1 "$settings")" = "$marker" ]; then
  start_demo
  write_demo_settings
  if ! "$bin/zorvik_server" params check >/dev/null; then
    "$bin/zorvik_server" params set TERMINAL_ID=DEMO01 CLIENT_KEY=DEMO-CLIENT-KEY LANE_IDS=1 >/dev/null
    echo "Demo merchant values stored (see them with: $bin/zorvik_server params show)."
  fi
elif ! "$bin/zorvik_server" params check >/dev/null; then
  echo "The merchant's values are not set: stop here and run  $bin/zorvik_server params set NAME=VALUE ..." >&2
fi

lane_port="$(sed -n 's/^ *port *= *\([0-9]*\).*/\1/p' "$settings" | tail -n 1)"
echo "Serving from $home (log: $home/NORVANE_LOGS). To see a transaction served, run in another terminal:"
echo "  $bin/zorvik_lane --port ${lane_port:-9100} --settings $home/$settings TranCode=Sale AcctNo=6050110000001234 Purchase=12.34"

"$bin/zorvik_server" /started_as_service "$@" &
server_pid=$!
trap 'kill -TERM "$server_pid" 2>/dev/null || true' TERM INT
set +e
wait "$server_pid"
status=$?
# A trapped signal ends the wait early: wait again for the server's own exit status.
while [ "$status" -gt 128 ] && kill -0 "$server_pid" 2>/dev/null; do
  wait "$server_pid"
  status=$?
done
exit "$status"
