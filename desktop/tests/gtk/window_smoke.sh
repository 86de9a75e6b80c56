#!/usr/bin/env bash
# Smoke test of the real window: starts the built `quillmark` (a test build, which runs the
# script of QUILLMARK_TEST_PROBE in its page) under Xvfb with openbox on a temporary data
# folder, and checks that it
#   - opens one window "Quillmark", maximized, 1400x900 when unmaximized;
#   - creates the database and app-version, and its page gets answers through the bridge;
#   - keeps local storage and IndexedDB across a restart;
#   - exits 0 when the window is closed;
#   - shows the start-failure page, still answering, when the database cannot be opened;
#   - ends with status 101 and the exact line when setup or the configuration thread fails.
set -euo pipefail

app=${1:?path of the quillmark executable}

if [ "${2:-}" != --inner ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$app" --inner
fi

source "$(dirname "$0")/../../../scripts/window-session.sh"
# GTK and WebKit keep caches for the whole process; the sanitizers judge our code, not theirs.
export ASAN_OPTIONS=detect_leaks=0:${ASAN_OPTIONS:-}
data=$XDG_DATA_HOME/com.quillmark.journal
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check NAME ACTUAL EXPECTED
  if [ "$2" == "$3" ]; then echo "ok: $1"; else fail "$1: got [$2], expected [$3]"; fi
}

openbox >/dev/null 2>&1 &
sleep 0.3

find_window() {
  for _ in $(seq 1 100); do
    wid=$(xdotool search --onlyvisible --name '^Quillmark$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.1
  done
  return 1
}

wait_for_probe() { # wait_for_probe LOG
  for _ in $(seq 1 300); do
    grep -q '^probe: ' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

close_window() { # close_window WID: as a user does, with the window manager's Alt+F4
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
}

wait_exit() { # wait_exit PID: sets $status to its exit status, or "timeout"
  status=timeout
  for _ in $(seq 1 100); do
    if ! kill -0 "$1" 2>/dev/null; then
      set +e; wait "$1"; status=$?; set -e
      return
    fi
    sleep 0.1
  done
  kill "$1" 2>/dev/null || true
}

declare -A probe
read_probe() { # read_probe LOG: the fields of the probe's JSON answer into ${probe[KEY]}
  probe=()
  while IFS=$'\t' read -r key value; do probe[$key]=$value; done < <(
    sed -n 's/^probe: ok //p' "$1" | node -e '
      let s = ""; process.stdin.on("data", d => s += d).on("end", () => {
        let answer = {};
        try { answer = JSON.parse(s); } catch {}
        for (const [k, v] of Object.entries(answer)) console.log(k + "\t" + (typeof v === "string" ? v : JSON.stringify(v)));
      });')
}

# ---- first start: window, setup, bridge ---------------------------------------------------
read -r -d '' open_store <<'JS' || true
const openStore = () => new Promise((resolve, reject) => {
  const r = indexedDB.open('smoke', 1);
  r.onupgradeneeded = () => r.result.createObjectStore('s');
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});
JS
read -r -d '' first_probe <<'JS' || true
const bridge = window.__QUILLMARK_BRIDGE__;
const out = { keys: Object.keys(bridge).join(',') };
out.version = await bridge.invoke('app_version');
try { await bridge.invoke('nope', {}); out.unknown = 'resolved'; } catch (e) { out.unknown = e; }
try { await bridge.invoke('nope_raw', new Uint8Array([80, 75, 3, 4])); out.raw = 'resolved'; } catch (e) { out.raw = e; }
// A reply of megabytes comes in pieces and is put together whole.
const preview = await bridge.invoke('import_preview', { csvText: executionsFile(1000 * 1000) });
out.pieces = [Object.keys(preview).indexOf('trades'), preview.trades.length === preview.rowCount, JSON.stringify(preview).length > 4 << 20].join();
out.zoom = String(await bridge.setZoom(1));
out.unlisten = typeof (await bridge.listen('update-progress', () => {}));
out.secure = window.isSecureContext;
// Calls that do not come through the injected bridge lack its token and are refused.
const forged = await window.webkit.messageHandlers.quillmark.postMessage({ kind: 'invoke', command: 'app_version', args: '{}' });
out.forgedMessage = forged[0];
out.forgedFetch = (await fetch('ipc://localhost/not-the-token/invoke/app_version', { method: 'POST', body: new ArrayBuffer(1) })).status;
out.popup = window.open('https://example.invalid/') === null;
location.assign('https://example.invalid/');
await new Promise((resolve) => setTimeout(resolve, 300));
out.stayed = location.href;
localStorage.setItem('quillmark.smoke', 'kept');
const db = await openStore();
await new Promise((resolve, reject) => {
  const t = db.transaction('s', 'readwrite');
  t.objectStore('s').put(new Uint8Array([1, 2, 3]).buffer, 'image');
  t.oncomplete = resolve;
  t.onerror = () => reject(t.error);
});
return out;
JS
first_probe="$open_store
$make_file
$first_probe"
QUILLMARK_TEST_PROBE=$first_probe "$app" >"$work/first.log" 2>&1 &
pid=$!
if wid=$(find_window); then
  sleep 0.5
  check "window maximized" "$(xprop -id "$wid" _NET_WM_STATE | grep -c '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT')" 1
  check "one window" "$(xdotool search --onlyvisible --name '^Quillmark$' | wc -l)" 1
else
  fail "no window titled Quillmark"
fi
if wait_for_probe "$work/first.log"; then
  check "probe ran" "$(grep -c '^probe: ok ' "$work/first.log")" 1
  read_probe "$work/first.log"
  check "bridge members" "${probe[keys]:-}" "invoke,listen,setZoom"
  check "app_version" "${probe[version]:-}" "0.9.8"
  check "unknown command" "${probe[unknown]:-}" "Command nope not found"
  check "raw-bytes request" "${probe[raw]:-}" "Command nope_raw not found"
  check "a reply in pieces" "${probe[pieces]:-}" "8,true,true"
  check "zoom" "${probe[zoom]:-}" "undefined"
  check "listen" "${probe[unlisten]:-}" "function"
  check "secure context" "${probe[secure]:-}" "true"
  check "message without the token refused" "${probe[forgedMessage]:-}" "error"
  check "bridge request without the token refused" "${probe[forgedFetch]:-}" "403"
  check "new window refused" "${probe[popup]:-}" "true"
  check "outside navigation refused" "${probe[stayed]:-}" "quillmark://localhost/index.html"
else
  fail "the page did not run the probe"; cat "$work/first.log"
fi
check "database created" "$(test -f "$data/quillmark.sqlite3" && echo yes)" yes
check "app-version" "$(cat "$data/app-version" 2>/dev/null)" "0.9.8"
check "screenshots folder" "$(test -d "$data/screenshots" && echo yes)" yes
if [ -n "${wid:-}" ]; then
  # Leaving the maximized state (openbox toggles it on a title-bar double click).
  xdotool mousemove 800 6 click --repeat 2 --delay 100 1
  for _ in $(seq 1 30); do
    xprop -id "$wid" _NET_WM_STATE | grep -q MAXIMIZED || break
    sleep 0.1
  done
  size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  check "unmaximized size" "$size" "1400x900"
  close_window "$wid"
fi
wait_exit $pid
check "exit status after closing the window" "$status" 0

# ---- second start: the page's storage survived ----------------------------------------------
read -r -d '' second_probe <<'JS' || true
const db = await openStore();
const image = await new Promise((resolve, reject) => {
  const q = db.transaction('s').objectStore('s').get('image');
  q.onsuccess = () => resolve(q.result);
  q.onerror = () => reject(q.error);
});
return { kept: localStorage.getItem('quillmark.smoke'), image: image ? Array.from(new Uint8Array(image)).join(',') : 'missing' };
JS
QUILLMARK_TEST_PROBE="$open_store
$second_probe" "$app" >"$work/second.log" 2>&1 &
pid=$!
if wait_for_probe "$work/second.log"; then
  read_probe "$work/second.log"
  check "local storage after restart" "${probe[kept]:-}" kept
  check "IndexedDB after restart" "${probe[image]:-}" "1,2,3"
else
  fail "the second start did not run the probe"; cat "$work/second.log"
fi
if wid=$(find_window); then close_window "$wid"; fi
wait_exit $pid
check "second exit status" "$status" 0

# ---- a database that cannot be opened: the start-failure page, and the app keeps running ------
broken=$work/broken/com.quillmark.journal
mkdir -p "$broken/quillmark.sqlite3"
read -r -d '' failed_probe <<'JS' || true
return { page: location.pathname, version: await window.__QUILLMARK_BRIDGE__.invoke('app_version') };
JS
XDG_DATA_HOME=$work/broken QUILLMARK_TEST_PROBE=$failed_probe "$app" >"$work/broken.log" 2>&1 &
pid=$!
if wait_for_probe "$work/broken.log"; then
  read_probe "$work/broken.log"
  check "start-failure page shown" "${probe[page]:-}" "/migration-error.html"
  check "commands answer on the start-failure page" "${probe[version]:-}" "0.9.8"
else
  fail "the start-failure page did not run the probe"; cat "$work/broken.log"
fi
check "startup line" "$(grep -c '^\[startup\] ' "$work/broken.log")" 1
if wid=$(find_window); then close_window "$wid"; fi
wait_exit $pid
check "exit status after a failed setup" "$status" 0

# ---- failures before the loop -----------------------------------------------------------------
set +e
QUILLMARK_TEST_REFUSE_CONFIG_THREAD=1 "$app" >"$work/thread.log" 2>&1
rc=$?
set -e
check "configuration thread failure status" "$rc" 101
check "configuration thread failure line" "$(head -1 "$work/thread.log")" \
  "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)"

rm -rf "$data/screenshots" && touch "$data/screenshots"
set +e
"$app" >"$work/setup.log" 2>&1
rc=$?
set -e
check "setup error status" "$rc" 101
check "setup error line" "$(grep -c '^Failed to setup app: error encountered during setup hook: ' "$work/setup.log")" 1

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "window smoke test passed"
