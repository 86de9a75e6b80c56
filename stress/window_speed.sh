#!/usr/bin/env bash
# stress/window_speed.sh BUILD_DIR [MEGABYTES]
#
# The speed of the window's transport, as the desktop app meets it: a fills preview of a
# NinjaTrader executions file (20 MB by default) through the real window's page bridge
# (WebKitGTK under Xvfb), against the same preview through quillmark-cli, three runs each
# in turns, medians compared; the window must take at most 1.2 times as long. The page's
# time runs from desktop.invoke to the reply in hand as a value; the CLI's from its start
# to the last byte of its reply. BUILD_DIR is a build with the test hooks (`make
# stress-host` makes build/stress). Run on demand; exits 1 when the promise is broken.
set -euo pipefail

build=${1:?build folder}
megabytes=${2:-20}
app=$build/desktop/quillmark
cli=$build/desktop/quillmark-cli

if [ "${3:-}" != --inner ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$build" "$megabytes" --inner
fi

source "$(dirname "$0")/../scripts/window-session.sh"
openbox >/dev/null 2>&1 &
sleep 0.3

# The page's runs, one after another on one window, each timed alone.
read -r -d '' probe <<JS || true
$make_file
const csvText = executionsFile($megabytes * 1000 * 1000);
const runs = [];
for (let i = 0; i < 3; i++) {
  const start = performance.now();
  const reply = await window.__QUILLMARK_BRIDGE__.invoke('import_preview', { csvText });
  runs.push({ ms: performance.now() - start, trades: reply.trades.length });
}
return { runs };
JS

QUILLMARK_TEST_PROBE=$probe "$app" >"$work/window.log" 2>&1 &
pid=$!
for _ in $(seq 1 1200); do
  grep -q '^probe: ' "$work/window.log" 2>/dev/null && break
  sleep 0.25
done
kill "$pid" 2>/dev/null || true
line=$(grep '^probe: ' "$work/window.log" || true)
if [[ "$line" != "probe: ok "* ]]; then
  echo "FAILED: the window's page gave no figures: ${line:-nothing}"
  tail -5 "$work/window.log"
  exit 1
fi

# The CLI on the same file, three runs on a fresh data folder each.
node -e "
$make_file
process.stdout.write(JSON.stringify({ csvText: executionsFile($megabytes * 1000 * 1000) }));
" >"$work/args.json"
cli_runs=()
for i in 1 2 3; do
  "$cli" --data "$work/cli-$i" app_version >/dev/null
  start=$(date +%s%N)
  "$cli" --data "$work/cli-$i" import_preview - <"$work/args.json" >"$work/reply.json"
  cli_runs+=("$((($(date +%s%N) - start) / 1000000))")
done

LINE=${line#probe: ok } CLI="${cli_runs[*]}" BYTES=$(stat -c %s "$work/reply.json") node -e '
const page = JSON.parse(process.env.LINE).runs.map((r) => r.ms / 1000);
const cli = process.env.CLI.split(" ").map((ms) => Number(ms) / 1000);
const median = (l) => [...l].sort((a, b) => a - b)[1];
const ratio = median(page) / median(cli);
console.log(`window: ${page.map((s) => s.toFixed(2)).join(", ")} s; quillmark-cli: ${cli.map((s) => s.toFixed(2)).join(", ")} s (reply ${(process.env.BYTES / 1e6).toFixed(1)} MB)`);
console.log(`preview of '"$megabytes"' MB of fills, medians of 3: window ${median(page).toFixed(2)} s, quillmark-cli ${median(cli).toFixed(2)} s, ratio ${ratio.toFixed(2)}`);
if (ratio > 1.2) { console.log("FAILED: the window took " + ratio.toFixed(2) + " times as long as quillmark-cli"); process.exit(1); }
console.log("passed");
'
