#!/usr/bin/env bash
# What a core dump of the running service gives away: serves N sales (default 1000) through the
# built server and its demo processor in a fresh folder, takes a core of the live process with
# gcore, and counts how often each test card number, expiry, CVV, PIN block, the lane password and
# the client key occur in it (beside the same counts in a core taken before the first sale).
# Usage: bash bench/dump_secrets.sh [sales]     ZORVIK_BIN: folder of the built programs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${ZORVIK_BIN:-$root/build/default}" && pwd)"
sales="${1:-1000}"
lanes=8

cards=(6050110000001234 4111111111111111)
expiry=0931
cvv=7359
pin_block=F1E2D3C4B5A69788
password=Pw7Q9xK2mZ
client_key=CK-4hT8vN3pR6wQ

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

"$bin/zorvik_demo_processor" --folder demo --port 0 --port-file demo.port >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s demo.port ] && break; sleep 0.1; done

write_settings() {
  cat > ZorvikServer.conf <<SETTINGS
listen_address = 127.0.0.1
port = 0
processor_host = localhost
processor_port = $(cat demo.port)
ca_file = demo/ca.pem
$1
SETTINGS
}
# A build that allows dumps only on request is asked to; an older build knows no such setting.
write_settings "allow_core_dumps = yes"
"$bin/zorvik_server" params check >/dev/null 2>&1 || [ $? -ne 2 ] || write_settings ""
"$bin/zorvik_server" params set TERMINAL_ID=DUMP01 "CLIENT_KEY=$client_key" 3=Y "4=$password" LANE_IDS=1 >/dev/null

"$bin/zorvik_server" /started_as_service >/dev/null 2>&1 &
server=$!
pids+=("$server")
port=""
for _ in $(seq 600); do
  port="$(cat NORVANE_LOGS/*.log 2>/dev/null | sed -n 's/.*Listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' | head -n 1 || true)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the server did not start" >&2; exit 1; }

count_in() {
  local core="$1" value="$2"
  grep -aoF -- "$value" "$core" | wc -l
}
report() {
  local core="$1"
  printf '  core size %s MB\n' "$(( $(stat -c %s "$core") / 1000000 ))"
  for card in "${cards[@]}"; do printf '  card %s: %s\n' "$card" "$(count_in "$core" "$card")"; done
  printf '  expiry %s: %s\n' "$expiry" "$(count_in "$core" "$expiry")"
  printf '  CVV %s: %s\n' "$cvv" "$(count_in "$core" "$cvv")"
  printf '  PIN block: %s\n' "$(count_in "$core" "$pin_block")"
  printf '  password: %s\n' "$(count_in "$core" "$password")"
  printf '  client key: %s\n' "$(count_in "$core" "$client_key")"
}

gcore -o fresh "$server" >/dev/null 2>&1
echo "before the first sale:"
report "fresh.$server"
rm -f "fresh.$server"

lane() {
  local first="$1"
  for ((i = first; i < sales; i += lanes)); do
    card="${cards[$((i % ${#cards[@]}))]}"
    "$bin/zorvik_lane" --port "$port" --settings ZorvikServer.conf --password "$password" --lane "LANE0$((first + 1))" \
      TranCode=Sale "AcctNo=$card" "ExpDate=$expiry" "CVVData=$cvv" "PINBlock=$pin_block" Purchase=0.01 >/dev/null ||
      echo "sale $i got no reply" >&2
  done
}
for ((l = 0; l < lanes; ++l)); do lane "$l" & done
wait_lanes=$(jobs -p | tail -n "$lanes")
for pid in $wait_lanes; do wait "$pid"; done

gcore -o served "$server" >/dev/null 2>&1
echo "after $sales sales:"
report "served.$server"
