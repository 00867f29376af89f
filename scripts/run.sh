#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs, and runs one sampling
# from end to end: a node (SQLite in a temporary state folder), one simulated radio
# unit linked to it, an FTP server on loopback; the analyzer is created, the radio
# unit's capability read, a single sweep (sampling type 0) made and uploaded, and the
# file drawn as a PNG. Everything started here is stopped at the end, also on Ctrl-C
# or a failure.
#   ULSA_BUILD_DIR   build folder (default build)
#   ULSA_RUN_OUT     where the uploaded file and the picture stay (default .state/run)
#   ULSA_TRACE       the node's trace masks (default: errors and warnings); the node's
#                    messages go to <out>/node.log, its trace to <out>/node-trace.log when
#                    the run fails
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${ULSA_BUILD_DIR:-build}
out=${ULSA_RUN_OUT:-.state/run}

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target ulsa-node ulsa-radio ulsactl

began=$(date +%s.%N)
bin="$root/$build"
state=$(mktemp -d /tmp/ulsa-node.XXXXXX)
mkdir -p "$out" && rm -rf "$out/ftp" "$out/spectrum.png" && mkdir "$out/ftp"
out=$(cd "$out" && pwd)
pids=()

stop_all() {
  local code=$?
  trap - EXIT INT TERM
  # The last started first: the watcher and the radio unit before the node.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  if [ "$code" -ne 0 ] && [ -f "$state/trace.log" ]; then
    cp "$state/trace.log" "$out/node-trace.log"
    echo "failed: the node's log and trace are in $out (node.log, node-trace.log)" >&2
  fi
  rm -rf "$state"
  exit "$code"
}
trap stop_all EXIT
trap 'echo "interrupted"; exit 130' INT TERM

step() { printf '\n== %s\n' "$*"; }

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Waits until a file exists or a port answers, at most 15 s.
wait_for() {
  for _ in $(seq 150); do
    if eval "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "gave up waiting for: $1" >&2
  return 1
}

step "FTP server on loopback"
port=$(free_port)
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -w -d "$out/ftp" -u ulsa -P ulsa-secret \
  >"$out/ftp-server.log" 2>&1 &
pids+=($!)
wait_for "exec 3<>/dev/tcp/127.0.0.1/$port"
echo "ftp://ulsa:ulsa-secret@127.0.0.1:$port/ serving $out/ftp"

step "Node (state folder $state)"
ULSA_TRACE=${ULSA_TRACE:-} ULSA_TRACE_FILE="$state/trace.log" \
  "$bin/host/node/ulsa-node" --state "$state" 2>"$out/node.log" &
pids+=($!)
wait_for "[ -S '$state/link' ]"

step "Radio unit RU-1, linked to the node"
ULSA_TRACE_FILE="$out/radio-trace.log" \
  "$bin/tools/ulsa-radio" --state "$state" --measurement-ms 1000 --block-size 2048 2>&1 &
pids+=($!)

export ULSA_STATE="$state"
step "Indications of the analyzer, as they come"
"$bin/tools/ulsactl" watch > >(sed -u 's/^/  [indication] /') &
pids+=($!)

step "ulsactl create"
"$bin/tools/ulsactl" create

step "ulsactl capability"
for _ in $(seq 20); do
  if "$bin/tools/ulsactl" capability >"$out/capability.txt" 2>"$out/capability.err"; then break; fi
  sleep 0.25  # the radio unit links in while the node starts
done
cat "$out/capability.txt" "$out/capability.err"
[ -s "$out/capability.txt" ]

step "ulsactl start --wait: one sweep of RF port A, uploaded to the FTP server"
"$bin/tools/ulsactl" start --ftp "ftp://ulsa:ulsa-secret@127.0.0.1:$port/samples" \
  --sampling-type 0 --center-frequency 1950000 --displayed-bandwidth 60000 \
  --resolution-bandwidth 15 --sampling-timeout 30 --wait | tee "$out/start.txt"

step "ulsactl get"
"$bin/tools/ulsactl" get

step "The file on the FTP server"
file=$(find "$out/ftp" -type f | head -n 1)
[ -n "$file" ] || { echo "no file arrived on the FTP server" >&2; exit 1; }
ls -l "$file"

step "ulsactl plot"
"$bin/tools/ulsactl" plot "$file" -o "$out/spectrum.png"

ended=$(date +%s.%N)
echo
echo "sample file: $file"
echo "picture:     $out/spectrum.png"
echo "figure run_sh_seconds $(/usr/bin/python3 -c "print(round($ended - $began, 1))")"
