// The NinjaTrader executions file the speed scripts preview (stress/preview_speed.mjs in
// Chromium, stress/window_speed.sh in the window): round trips of 1 to 3 contracts on four
// instruments, 300 a day from 9:30 on, up to `bytes` long.
export function executionsFile(bytes) {
  const instruments = ['ES 03-25', 'NQ 03-25', 'CL 04-25', 'GC 04-25'];
  const base = [5000, 20000, 70, 2600];
  const parts = ['Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account\n'];
  let size = parts[0].length;
  const pad = (n, w) => String(n).padStart(w, '0');
  for (let n = 0; ; n++) {
    const which = n % 4;
    const day = Math.floor(n / 300);
    const second = 9 * 3600 + 30 * 60 + (n % 300) * 60;
    const month = (Math.floor(day / 28) % 12) + 1, dom = (day % 28) + 1, year = 2023 + Math.floor(day / (28 * 12));
    const time = (s) => {
      const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60;
      return `${month}/${dom}/${year} ${h % 12 === 0 ? 12 : h % 12}:${pad(m, 2)}:${pad(sec, 2)} ${h < 12 ? 'AM' : 'PM'}`;
    };
    const qty = 1 + (n % 3);
    const long = n % 2 === 0;
    const entry = base[which] + (n % 40) * 0.25;
    const exit = entry + (n % 5 === 0 ? -1.5 : 2.25);
    const trip = `${instruments[which]},${long ? 'Buy' : 'Sell'},${qty},${entry},${time(second)},E${pad(2 * n, 10)},Entry,${qty} ${long ? 'L' : 'S'},O${pad(2 * n, 10)},Sim101\n`
      + `${instruments[which]},${long ? 'Sell' : 'Buy'},${qty},${exit},${time(second + 45)},X${pad(2 * n + 1, 10)},Exit,-,O${pad(2 * n + 1, 10)},Sim101\n`;
    if (size + trip.length > bytes) break;
    parts.push(trip);
    size += trip.length;
  }
  return parts.join('');
}
