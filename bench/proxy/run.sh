#!/bin/sh
# Prints api_request figures (no pass/fail): bench/proxy/run.sh [BUILD_DIR]
# Builds the benchmark if needed and runs it in a private session with a keyring.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" --target reveri-proxy-bench -j2 >/dev/null
exe=$(find "$build" -name reveri-proxy-bench -type f -perm -u+x | head -n 1)
session="$root/scripts/headless"
[ -x "$session" ] || session="$root/tests/api/keyring-session.sh"
exec "$session" "$exe"
