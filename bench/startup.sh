#!/bin/sh
# Start-up cost of the tool: the mean wall time of `cfgpull --help` and of
# `cfgpull --version`, each run RUNS times in a row (default 200), inside a
# network namespace with loopback only. Each run must end with status 0.
#   usage: bench/startup.sh [PATH-TO-CFGPULL] [RUNS]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/release/cfgpull}"
runs="${2:-200}"
if [ ! -x "$bin" ]; then
  echo "startup.sh: no executable at $bin (build it first, e.g. cmake --build --preset release)" >&2
  exit 2
fi
case "$runs" in
  '' | *[!0-9]* | 0) echo "startup.sh: RUNS must be a positive whole number" >&2; exit 2 ;;
esac

exec "$root/tools/isolated" /bin/sh -c '
  set -eu
  bin=$1
  runs=$2
  for flag in --help --version; do
    start=$(date +%s%N)
    i=0
    while [ "$i" -lt "$runs" ]; do
      if ! "$bin" "$flag" >/dev/null 2>&1; then
        echo "startup.sh: $bin $flag did not end with status 0" >&2
        exit 1
      fi
      i=$((i + 1))
    done
    end=$(date +%s%N)
    awk -v f="$flag" -v ns="$((end - start))" -v n="$runs" \
      "BEGIN { printf \"cfgpull %-9s %8.1f us per run (mean of %d runs)\\n\", f, ns / n / 1000, n }"
  done
' startup "$bin" "$runs"
