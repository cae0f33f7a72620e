#!/usr/bin/env bash
# scripts/run as a user runs it, inside scripts/headless with the demo's
# programs already built: the pairing code is printed, the companion's window
# shows, and after Ctrl+C nothing the demo started is left running. Once on the
# session's bus (which has a keyring: the tray icon reaches the session's
# watcher), beside the user's own companion, which it neither reaches nor stops;
# once with no session bus at all (the demo's own bus and keyring), paired, then
# started again on another port with a language model: no code is printed, and
# the demo's server asks that model for the replies. Last, a port already taken
# ends the demo with a message that says how to choose another.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${REVERI_BUILD_DIR:-$root/build}"
watcher_tool="$build/tests/e2e/sni_watcher"
work="$(mktemp -d "${TMPDIR:-/tmp}/reveri-demo-test.XXXXXX")"
watcher_pid=""
own_pid=""
holder_pid=""
model_pid=""
run_pid=""
cleanup() {
  # A failed case leaves its demo running: Ctrl+C, as the user would.
  [[ -n "$run_pid" ]] && kill -INT -- "-$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null || true
  [[ -n "$watcher_pid" ]] && kill "$watcher_pid" 2>/dev/null || true
  [[ -n "$own_pid" ]] && kill "$own_pid" 2>/dev/null || true
  [[ -n "$model_pid" ]] && kill "$model_pid" 2>/dev/null || true
  [[ -n "$holder_pid" ]] && kill "$holder_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  demo_processes | sed 's/^/still running: /' >&2
  for file in "$work"/*.out "$demo/server.log"; do
    [[ -f "$file" ]] && { echo "--- $file" >&2; tail -n 30 "$file" >&2; }
  done
  exit 1
}

# Waits until COMMAND succeeds, for at most SECONDS.
wait_until() {
  local seconds="$1" what="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.1
  done
}

# Every live process started by this run of the demo: they all inherit its folder's name.
demo_processes() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    if grep -qsxzF "REVERI_DEMO_DIR=$demo" "$environ"; then
      local pid="${environ#/proc/}"
      pid="${pid%/environ}"
      echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    fi
  done
}
none_left() { [[ -z "$(demo_processes)" ]]; }

windows_shown() { (($(xdotool search --onlyvisible --name '^Reveri$' 2>/dev/null | wc -l) == $1)); }

free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'
}

# A program command as the demo's companion runs it: its profile, and the bus
# whose keyring holds its token (the session's, or the demo's own).
as_demo() {
  local bus="${DBUS_SESSION_BUS_ADDRESS:-}"
  [[ -s "$demo/bus.address" && "$case_name" != session-bus ]] && bus="$(head -n 1 "$demo/bus.address")"
  env DBUS_SESSION_BUS_ADDRESS="$bus" XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" \
    XDG_CACHE_HOME="$demo/cache" REVERI_PROFILE=demo "$build/reveri-cmd" "$@"
}
# The value at a dotted PATH of the JSON on standard input.
json_field() {
  node -e 'let t = ""; process.stdin.on("data", (d) => (t += d)).on("end", () =>
    console.log(process.argv[1].split(".").reduce((o, k) => o?.[k], JSON.parse(t))))' "$1"
}

# A chat-completions service of the OpenAI kind: it lists one model and writes
# down the model each completion asks for.
cat >"$work/model_server.js" <<'JS'
const http = require("http");
const server = http.createServer((req, res) => {
  let body = "";
  req.on("data", (d) => (body += d)).on("end", () => {
    res.setHeader("Content-Type", "application/json");
    if (req.method === "GET" && req.url === "/v1/models") {
      res.end(JSON.stringify({ object: "list", data: [{ id: "modele-de-test", object: "model" }] }));
    } else if (req.method === "POST" && req.url === "/v1/chat/completions") {
      console.log("completion " + JSON.parse(body).model);
      res.end(JSON.stringify({ choices: [{ index: 0, message: { role: "assistant", content: "Coucou, ici le modèle !" } }] }));
    } else {
      res.statusCode = 404;
      res.end("{}");
    }
  });
});
server.listen(0, "127.0.0.1", () => console.log("port " + server.address().port));
JS

# Its own process group, as a command typed in a terminal: Ctrl+C reaches the whole group.
start_run() {
  set -m
  env "${env_args[@]}" "$root/scripts/run" "$@" >"$out" 2>&1 &
  run_pid=$!
  set +m
}
stop_run() {
  kill -INT -- "-$run_pid"
  local status=0
  wait "$run_pid" || status=$?
  run_pid=""
  ((status == 130)) || fail "scripts/run ended with $status after Ctrl+C"
  wait_until 20 "every process of the demo to end" none_left
}

for case_name in session-bus no-session-bus; do
  demo="$work/$case_name"
  out="$work/$case_name.out"
  env_args=()
  if [[ "$case_name" == session-bus ]]; then
    : >"$work/watcher.out"
    "$watcher_tool" >"$work/watcher.out" 2>&1 &
    watcher_pid=$!
    wait_until 10 "the tray watcher" grep -q '^ready' "$work/watcher.out"
    "$build/reveri" >"$work/own.out" 2>&1 &
    own_pid=$!
    wait_until 60 "the user's own companion" windows_shown 1
    expected_windows=2
  else
    expected_windows=1
    env_args+=(-u DBUS_SESSION_BUS_ADDRESS)
  fi
  env_args+=(REVERI_DEMO_DIR="$demo" REVERI_DEMO_PORT="$(free_port)")

  start_run
  wait_until 120 "the pairing code" grep -q "Code d’association : [A-Z0-9-]" "$out"
  wait_until 60 "the demo companion's window" windows_shown "$expected_windows"
  if [[ "$case_name" == session-bus ]]; then
    wait_until 30 "the tray item on the session's watcher" grep -q '^registered' "$work/watcher.out"
    grep -q "bus privé" "$out" && fail "a private bus was started beside the session's"
  else
    grep -q "bus privé" "$out" || fail "no private bus was announced"
  fi
  [[ -n "$(demo_processes)" ]] || fail "the demo's processes cannot be told apart"

  if [[ "$case_name" == no-session-bus ]]; then
    # Paired as the pairing screen does it, then started again on another port
    # with a model server: the demo says it is paired and prints no code.
    code="$(sed -n 's/.*Code d’association : \([A-Z0-9-]*\).*/\1/p' "$out")"
    as_demo pair "{\"code\": \"$code\", \"deviceName\": \"Démo\"}" >"$work/pair.out" || fail "pairing: $(cat "$work/pair.out")"
    stop_run
    echo "ok: $case_name"
    node "$work/model_server.js" >"$work/model.out" 2>&1 &
    model_pid=$!
    wait_until 10 "the model server" grep -q '^port ' "$work/model.out"
    model_url="http://127.0.0.1:$(sed -n 's/^port //p' "$work/model.out")/v1"
    # A setting of the demo's server that the model's settings join.
    printf '{ "reply_wait_ms": 5000 }\n' >"$demo/server.json"
    case_name=paired-restart
    out="$work/$case_name.out"
    start_run --port "$(free_port)" --model "$model_url"
    wait_until 120 "the demo to say it is paired" grep -q "déjà associé" "$out"
    wait_until 60 "the demo companion's window" windows_shown "$expected_windows"
    grep -q "Code d’association :" "$out" && fail "a pairing code was printed though the device is paired"
    # The companion's address follows the port, and its server asks the model.
    conversation="$(as_demo api_request '{"method": "POST", "path": "/api/v1/conversations", "body": {}}' | json_field data.uuid)"
    as_demo api_request "{\"method\": \"POST\", \"path\": \"/api/v1/conversations/$conversation/messages\",
      \"body\": {\"content\": \"Bonjour\", \"client_uuid\": \"6f1c2a4e-8b3d-4c5e-9f70-1a2b3c4d5e6f\"}}" >"$work/post.out" ||
      fail "posting a message: $(cat "$work/post.out")"
    wait_until 30 "the model asked for a reply" grep -q '^completion modele-de-test$' "$work/model.out"
    [[ "$(json_field reply_wait_ms <"$demo/server.json")" == 5000 ]] || fail "the server's other settings were lost"
  fi
  stop_run
  if [[ -n "$own_pid" ]]; then
    kill -0 "$own_pid" 2>/dev/null || fail "the user's own companion was stopped"
    windows_shown 1 || fail "the user's own window went"
    kill "$own_pid"
    wait "$own_pid" 2>/dev/null || true
    own_pid=""
  fi
  if [[ -n "$watcher_pid" ]]; then
    kill "$watcher_pid"
    wait "$watcher_pid" 2>/dev/null || true
    watcher_pid=""
  fi
  echo "ok: $case_name"
done

# A port already taken: the demo ends at once and names the ways to choose another.
case_name=busy-port
demo="$work/$case_name"
out="$work/$case_name.out"
node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => console.log("port " + s.address().port))' >"$work/holder.out" &
holder_pid=$!
wait_until 10 "the port's holder" grep -q '^port ' "$work/holder.out"
taken="$(sed -n 's/^port //p' "$work/holder.out")"
env_args=(REVERI_DEMO_DIR="$demo" REVERI_DEMO_PORT="$taken")
start_run
status=0
wait "$run_pid" || status=$?
run_pid=""
((status == 1)) || fail "scripts/run ended with $status on a taken port"
for said in "port $taken occupé" "scripts/run --port" "REVERI_DEMO_PORT="; do
  grep -qF -- "$said" "$out" || fail "the message does not say « $said »"
done
wait_until 20 "every process of the demo to end" none_left
echo "ok: $case_name"
