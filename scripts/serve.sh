#!/usr/bin/env bash
# Serves from the working folder ($ZORVIK_HOME, default run/ in the checkout) with the built
# programs ($ZORVIK_BIN, default build/default), until SIGTERM or Ctrl-C:
#  - without a settings file, or with the one this script wrote (its first line is the marker
#    below), the demo processor runs on 127.0.0.1 and the settings file is written to use it;
#    a settings file of your own (no marker) names the real processor, and no demo starts;
#  - with the demo processor, demo merchant values are stored only when none are configured;
#  - the demo settings listen on 127.0.0.1 only (they hold the published login key and no lane
#    password): ZORVIK_LISTEN names another address;
#  - once the server listens, it prints the one line that sends a transaction through it, with the
#    port the server took.
# Further arguments go to the server. ZORVIK_PORT, ZORVIK_LISTEN and ZORVIK_DEMO_PORT (0: any free
# port) change the demo settings. The names it writes (ZorvikServer.conf, demo-processor.port,
# demo-processor/) must not be links or another user's files: it refuses to start otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${ZORVIK_BIN:-$root/build/default}" && pwd)"
home="${ZORVIK_HOME:-$root/run}"
port="${ZORVIK_PORT:-9100}"
listen="${ZORVIK_LISTEN:-127.0.0.1}"
demo_port="${ZORVIK_DEMO_PORT:-9443}"
marker="# Written by scripts/run.sh for the demo processor: rewritten at every run while this line stays."
settings=ZorvikServer.conf

mkdir -p "$home"
cd "$home"
home="$(pwd)"

# In a folder that another user can write, a link (or a file of theirs) at a name this script
# writes would have it write where they chose, as whoever runs it.
for name in "$settings" demo-processor.port demo-processor; do
  if [ -L "$name" ]; then
    echo "serve.sh: $home/$name is a symbolic link; this script writes that name: remove the link first." >&2
    exit 1
  fi
  if [ -e "$name" ] && [ "$(stat -c %u "$name")" != "$(id -u)" ]; then
    echo "serve.sh: $home/$name belongs to another user; this script writes that name: remove it or run as its owner." >&2
    exit 1
  fi
done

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

# Through a new file and a rename, so that nothing is written through whatever stands at the name.
write_demo_settings() {
  local demo_port_taken tmp
  demo_port_taken="$(cat demo-processor.port)"
  if ! [[ "$demo_port_taken" =~ ^[0-9]+$ ]]; then
    echo "serve.sh: demo-processor.port does not hold a port number." >&2
    exit 1
  fi
  tmp="$(mktemp "$settings.XXXXXX")"
  cat > "$tmp" <<SETTINGS
$marker
# To use a real processor, replace this file with your own (see README, "Settings").
listen_address = $listen
port = $port
processor_host = localhost
processor_port = $demo_port_taken
ca_file = demo-processor/ca.pem
SETTINGS
  mv -f -T "$tmp" "$settings"
  if [ -z "${ZORVIK_LISTEN:-}" ]; then
    echo "The demo listens on 127.0.0.1 only: it has the published login key, and no lane password unless one was set (ZORVIK_LISTEN=0.0.0.0 opens it to the network)."
  else
    echo "The demo listens on $listen (ZORVIK_LISTEN), with the published login key, and no lane password unless one was set."
  fi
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

# The logs' sizes before the start, so that only this run's "Listening on" line is read.
declare -A log_size=()
for log in NORVANE_LOGS/*.log; do
  [ -f "$log" ] && log_size[$log]="$(stat -c %s "$log")"
done
# "ADDRESS:PORT" of this run's listening line, once the server has logged it.
listening_on() {
  local log
  for log in NORVANE_LOGS/*.log; do
    [ -f "$log" ] || continue
    tail -c +"$(( ${log_size[$log]:-0} + 1 ))" "$log" | sed -n 's/.*Listening on \([0-9.]*:[0-9]*\).*/\1/p'
  done | tail -n 1
}

"$bin/zorvik_server" /started_as_service "$@" &
server_pid=$!
trap 'kill -TERM "$server_pid" 2>/dev/null || true' TERM INT HUP

# The port the server took (ZORVIK_PORT=0 leaves it to the system).
address=""
while [ -z "$address" ] && kill -0 "$server_pid" 2>/dev/null; do
  sleep 0.1
  address="$(listening_on)"
done
if [ -n "$address" ]; then
  lane_host="${address%:*}"
  host_option=""
  [ "$lane_host" = 0.0.0.0 ] || [ "$lane_host" = 127.0.0.1 ] || host_option="--host $lane_host "
  echo "Serving from $home (log: $home/NORVANE_LOGS). To see a transaction served, run in another terminal:"
  echo "  $bin/zorvik_lane ${host_option}--port ${address##*:} --settings $home/$settings TranCode=Sale AcctNo=6050110000001234 Purchase=12.34"
fi
set +e
wait "$server_pid"
status=$?
# A trapped signal ends the wait early: wait again for the server's own exit status.
while [ "$status" -gt 128 ] && kill -0 "$server_pid" 2>/dev/null; do
  wait "$server_pid"
  status=$?
done
exit "$status"
