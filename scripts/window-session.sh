# Sourced by the scripts that run the real window under Xvfb (desktop/tests/gtk/window_smoke.sh,
# stress/window_speed.sh). Gives the window a private home, data, config, cache and runtime
# folder under $work (removed on exit, with every background job) and no session bus, and
# sets $make_file: the NinjaTrader executions file generator of stress/executions_file.mjs
# as a script a page can run (it defines executionsFile(bytes)).
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

make_file="const $(node --input-type=module -e "
import { executionsFile } from '$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/stress/executions_file.mjs';
console.log('executionsFile = ' + executionsFile.toString() + ';');
")"
