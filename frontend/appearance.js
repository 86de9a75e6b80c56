/*
 * appearance.js: what the trader makes of the page's look on this device: the interface font
 * and scale, an accent of their own, the colours of gains and losses, the tint of each theme's
 * surfaces, a background picture under frosted glass, the header's scrolled state and the pinned
 * copy of the customize dock. Every choice is a device preference kept in `prefs`; nothing here
 * reaches the backend but the picture panel of the desktop app.
 */

// ---- Colour arithmetic ---------------------------------------------------------------------------

var HEX6 = /^#[0-9a-fA-F]{6}$/;

function validHex(colour) {
  return typeof colour === 'string' && HEX6.test(colour);
}

function hexChannels(colour) {
  var n = parseInt(colour.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function channelsHex(rgb) {
  return '#' + rgb.map(function (c) {
    var v = Math.max(0, Math.min(255, Math.round(c)));
    return (v < 16 ? '0' : '') + v.toString(16);
  }).join('');
}

// Relative luminance as WCAG 2 defines it; 0 for anything that is not a colour.
function relLum(colour) {
  if (!validHex(colour)) return 0;
  var lin = hexChannels(colour).map(function (c) {
    var v = c / 255;
    return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
}

function contrastRatio(a, b) {
  var la = relLum(a);
  var lb = relLum(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// The text colour that reads on a filled colour.
function inkOn(colour) {
  return relLum(colour) > 0.45 ? '#10161f' : '#ffffff';
}

// Colour a weighted t against colour b; b when either is not a colour.
function mixHex(a, b, t) {
  if (!validHex(a) || !validHex(b)) return b;
  var ca = hexChannels(a);
  var cb = hexChannels(b);
  return channelsHex(ca.map(function (c, i) { return c * t + cb[i] * (1 - t); }));
}

function darkenHex(colour, factor) {
  if (!validHex(colour)) return colour;
  var f = factor === undefined ? 0.8 : factor;
  return channelsHex(hexChannels(colour).map(function (c) { return c * f; }));
}

// Hue in degrees, saturation and lightness from 0 to 1.
function hslToHex(h, s, l) {
  var hue = ((Number(h) % 360) + 360) % 360;
  var c = (1 - Math.abs(2 * l - 1)) * s;
  var x = c * (1 - Math.abs((hue / 60) % 2 - 1));
  var m = l - c / 2;
  var rgb = hue < 60 ? [c, x, 0] : hue < 120 ? [x, c, 0] : hue < 180 ? [0, c, x] : hue < 240 ? [0, x, c] : hue < 300 ? [x, 0, c] : [c, 0, x];
  return channelsHex(rgb.map(function (v) { return (v + m) * 255; }));
}

function hexToHsl(colour) {
  var rgb = hexChannels(validHex(colour) ? colour : '#000000').map(function (c) { return c / 255; });
  var max = Math.max.apply(null, rgb);
  var min = Math.min.apply(null, rgb);
  var l = (max + min) / 2;
  var d = max - min;
  if (d === 0) return { h: 0, s: 0, l: l };
  var s = d / (1 - Math.abs(2 * l - 1));
  var h = max === rgb[0] ? ((rgb[1] - rgb[2]) / d) % 6 : max === rgb[1] ? (rgb[2] - rgb[0]) / d + 2 : (rgb[0] - rgb[1]) / d + 4;
  return { h: (h * 60 + 360) % 360, s: s, l: l };
}

// Straight-line distance of two colours in RGB, 0 to 255 per channel.
function colourDistance(a, b) {
  var ca = hexChannels(a);
  var cb = hexChannels(b);
  return Math.sqrt(ca.reduce(function (sum, c, i) { return sum + (c - cb[i]) * (c - cb[i]); }, 0));
}

function contrastLine(colour, background) {
  var ratio = contrastRatio(colour, background);
  var r = ratio.toFixed(1);
  if (ratio >= 4.5) return '✓ Readable on your theme (' + r + ':1)';
  if (ratio >= 3) return 'Readable for large figures only (' + r + ':1)';
  return '⚠ Low contrast on your theme (' + r + ':1): hard to read';
}

var TOO_ALIKE = '⚠ Positive and negative look too alike';

function pairTooAlike(pos, neg) {
  return validHex(pos) && validHex(neg) && colourDistance(pos, neg) < 90;
}

// ---- Choices -------------------------------------------------------------------------------------

var fontChoices = {
  outfit: { name: 'Outfit', family: "'Outfit', system-ui, sans-serif", note: 'Rounded geometric. The default.' },
  plex: { name: 'IBM Plex Sans', family: "'IBM Plex Sans', system-ui, sans-serif", note: 'Neutral and compact, for dense data.' },
  atkinson: { name: 'Atkinson Hyperlegible', family: "'Atkinson Hyperlegible', system-ui, sans-serif", note: 'Distinct letterforms for easy reading.' },
  serif: { name: 'Source Serif 4', family: "'Source Serif 4', Georgia, serif", note: 'A calm serif with lining figures.' },
  inter: { name: 'Inter', family: "'Inter', system-ui, sans-serif", note: 'Familiar and clean, with even-width digits.' },
  mono: { name: 'JetBrains Mono', family: "'JetBrains Mono', ui-monospace, monospace", note: 'Monospaced, so prices line up in columns.' },
};

var scaleChoices = [[0.9, 'Compact'], [1, 'Default'], [1.1, 'Large'], [1.25, 'Larger']];

// Each pair as [dark-theme shade, light-theme shade].
var pnlPresets = {
  theme: { name: 'Theme default' },
  classic: { name: 'Classic', pos: ['#4ade80', '#15803d'], neg: ['#f87171', '#b91c1c'] },
  colourblind: { name: 'Colourblind', pos: ['#6cb4ff', '#1d64c2'], neg: ['#f4a261', '#c2410c'] },
  soft: { name: 'Soft', pos: ['#9fd8c0', '#3f7f66'], neg: ['#e6a7b0', '#9c4a57'] },
  tealcoral: { name: 'Teal and coral', pos: ['#5fd4c8', '#0f766e'], neg: ['#ff8a7a', '#c24135'] },
  mono: { name: 'Mono', pos: ['#e8edf3', '#1f2937'], neg: ['#8b95a3', '#6b7280'] },
};

// The style sheets' own green and red.
var PNL_THEME = { pos: ['#76dab3', '#167b58'], neg: ['#ef8993', '#b8364b'] };

var PLAIN_THEMES = ['midnight', 'daylight'];

var backdropChoices = {
  aurora: { name: 'Aurora', tone: 'dark' },
  dusk: { name: 'Dusk', tone: 'dark' },
  mist: { name: 'Mist', tone: 'light' },
  meadow: { name: 'Meadow', tone: 'light' },
  'marble-dark': { name: 'Dark marble', tone: 'dark' },
  'marble-light': { name: 'Light marble', tone: 'light' },
};

var GIF_MAX_BYTES = 30 * 1024 * 1024;
var BACKDROP_MAX_SIDE = 2560;
var GLASS_BLUR_DEFAULT = 3;

var colorPicker = { target: null };
var backdropCustom = { url: '', tone: 'dark' };

function currentThemeKey() {
  return hasOwn(themePresets, prefs.preset) ? prefs.preset : 'midnight';
}

function currentTheme() {
  return themePresets[currentThemeKey()];
}

function isLightTheme() {
  return currentTheme().mode === 'light';
}

// The gain and loss colours of a preset for one mode.
function pnlPair(key, light) {
  if (key === 'custom') {
    var c = isPlainObject(prefs.pnlCustom) ? prefs.pnlCustom : {};
    return { pos: c.pos, neg: c.neg };
  }
  var p = hasOwn(pnlPresets, key) && key !== 'theme' ? pnlPresets[key] : PNL_THEME;
  var i = light ? 1 : 0;
  return { pos: p.pos[i], neg: p.neg[i] };
}

// ---- Stored fields -------------------------------------------------------------------------------

function wholeIn(value, low, high) {
  return typeof value === 'number' && Math.round(value) === value && value >= low && value <= high;
}

// Brings the stored appearance fields to valid values; what was wrong is saved back with the
// next change.
function validateAppearancePrefs(p) {
  if (!hasOwn(fontChoices, p.font)) p.font = 'outfit';
  if (scaleChoices.every(function (s) { return s[0] !== p.scale; })) p.scale = 1;
  if (p.accent === 'custom') {
    if (!validHex(p.accentCustom)) p.accent = null;
  } else if (!hasOwn(accentChoices, p.accent)) {
    p.accent = null;
  }
  if (p.pnlPreset === 'custom') {
    if (!isPlainObject(p.pnlCustom) || !validHex(p.pnlCustom.pos) || !validHex(p.pnlCustom.neg)) p.pnlPreset = 'theme';
  } else if (!hasOwn(pnlPresets, p.pnlPreset)) {
    p.pnlPreset = 'theme';
  }
  delete p.pnlColors;
  if (p.backdrop !== 'custom' && !hasOwn(backdropChoices, p.backdrop)) p.backdrop = null;
  if (!wholeIn(p.backdropDim, 0, 90)) p.backdropDim = null;
  if (typeof p.backdropBlur !== 'number' || !isFinite(p.backdropBlur) || p.backdropBlur < 0) p.backdropBlur = 0;
  else if (p.backdropBlur > 10) p.backdropBlur = 10;
  if (!(typeof p.glassBlur === 'number' && p.glassBlur >= 1 && p.glassBlur <= 10)) p.glassBlur = null;
  delete p.glassOpacity;
  return p;
}

// ---- Font, scale, surfaces and text colours --------------------------------------------------------

function appearanceRoot() {
  return document.documentElement;
}

function applyFont() {
  var key = hasOwn(fontChoices, prefs.font) ? prefs.font : 'outfit';
  var stack = fontChoices[key].family;
  var root = appearanceRoot();
  root.style.setProperty('--font', stack);
  root.setAttribute('data-font', key);
  if (typeof Chart !== 'undefined' && Chart.defaults && Chart.defaults.font) Chart.defaults.font.family = stack;
}

// The shell zooms its web view, so text, charts and breakpoints scale together; without it, or
// when it fails, the root takes the CSS zoom.
function applyScale() {
  var factor = prefs.scale;
  var root = appearanceRoot();
  function cssZoom() {
    if (factor === 1) root.style.removeProperty('zoom');
    else root.style.zoom = String(factor);
  }
  var bridge = window.__QUILLMARK_BRIDGE__;
  if (!bridge || typeof bridge.setZoom !== 'function') { cssZoom(); return; }
  try {
    Promise.resolve(bridge.setZoom(factor)).catch(cssZoom);
  } catch (_) {
    cssZoom();
  }
}

// Each theme but the plain ones tints its cards with its own accent (never the chosen one).
function tintSurfaces() {
  var key = currentThemeKey();
  var t = themePresets[key];
  var k = t.mode === 'light' ? 0.14 : 0.1;
  var plain = PLAIN_THEMES.indexOf(key) !== -1;
  var raised = mixHex(t.accent, t.elevated, 1.3 * k);
  var card = plain ? t.card : raised;
  var elevated = plain ? t.elevated : raised;
  var hover = plain ? t.hover : mixHex(t.accent, t.hover, 1.3 * k);
  var vars = {
    '--bg-card': card, '--bg-elevated': elevated, '--bg-card-hover': hover,
    '--solid-bg': t.bg, '--solid-card': card, '--solid-elevated': elevated, '--solid-hover': hover,
    '--solid-accent': themeAccent(t).accent, '--solid-tint': plain ? t.card : t.accent,
  };
  var root = appearanceRoot();
  Object.keys(vars).forEach(function (name) { root.style.setProperty(name, vars[name]); });
}

var GLASS_COLOUR_PROPS = ['--green', '--red', '--green-soft', '--red-soft', '--green-border', '--red-border'];

// The colours that carry text: a chosen gain and loss pair, and everything darkened by a fifth on
// light glass, where the page shows through.
function applyGlassColors() {
  var root = appearanceRoot();
  GLASS_COLOUR_PROPS.forEach(function (name) { root.style.removeProperty(name); });
  var light = isLightTheme();
  var chosen = prefs.pnlPreset !== 'theme' && hasOwn(prefs, 'pnlPreset');
  var pair = pnlPair(chosen ? prefs.pnlPreset : 'theme', light);
  var lightGlass = root.hasAttribute('data-glass') && light;
  if (chosen || lightGlass) {
    [['--green', pair.pos], ['--red', pair.neg]].forEach(function (entry) {
      if (!validHex(entry[1])) return;
      var colour = lightGlass ? darkenHex(entry[1], 0.8) : entry[1];
      root.style.setProperty(entry[0], colour);
      if (chosen) {
        root.style.setProperty(entry[0] + '-soft', colour + '0c');
        root.style.setProperty(entry[0] + '-border', colour + '30');
      }
    });
  }
  var accent = root.style.getPropertyValue('--solid-accent').trim() || themeAccent(currentTheme()).accent;
  root.style.setProperty('--accent', lightGlass ? darkenHex(accent, 0.8) : accent);
}

// ---- Background and glass ------------------------------------------------------------------------

function reducedTransparency() {
  if (typeof window.matchMedia !== 'function') return false;
  try { return !!window.matchMedia('(prefers-reduced-transparency: reduce)').matches; } catch (_) { return false; }
}

function glassSupported() {
  var css = typeof CSS !== 'undefined' && typeof CSS.supports === 'function' &&
    (CSS.supports('backdrop-filter', 'blur(2px)') || CSS.supports('-webkit-backdrop-filter', 'blur(2px)'));
  return !!css && !reducedTransparency();
}

function customBackdrop() {
  return backdropCustom.url || '';
}

function backdropUrl(key) {
  var relative = 'backdrops/' + key + '.jpg';
  try { return new URL(relative, document.baseURI).href; } catch (_) { return relative; }
}

function glowImage(accent, bg) {
  var flat = 'linear-gradient(' + bg + ', ' + bg + ')';
  if (!validHex(accent)) return flat;
  return 'radial-gradient(55% 45% at 12% 8%, ' + accent + '52, transparent 70%), ' +
    'radial-gradient(45% 40% at 88% 22%, ' + accent + '30, transparent 70%), ' +
    'radial-gradient(70% 55% at 55% 105%, ' + accent + '2a, transparent 70%), ' + flat;
}

// What the background is now: { key, url, tone } for a picture, { key: 'glow' } for the glow,
// or null for none.
function backdropSource() {
  if (prefs.backdrop === 'custom' && backdropCustom.url) {
    return { key: 'custom', url: backdropCustom.url, tone: backdropCustom.tone };
  }
  if (hasOwn(backdropChoices, prefs.backdrop)) {
    return { key: prefs.backdrop, url: backdropUrl(prefs.backdrop), tone: backdropChoices[prefs.backdrop].tone };
  }
  return null;
}

function glassOn(source) {
  if (!glassSupported()) return false;
  return source ? prefs.glass !== false : prefs.glass === true;
}

function applyBackdrop() {
  var root = appearanceRoot();
  var t = currentTheme();
  var source = backdropSource();
  var supported = glassSupported();
  var glow = !source && prefs.glass === true && supported;
  if (glow) {
    root.setAttribute('data-backdrop', 'glow');
    root.setAttribute('data-backdrop-tone', t.mode);
    root.style.setProperty('--backdrop-image', glowImage(themeAccent(t).accent, t.bg));
  } else if (source) {
    root.setAttribute('data-backdrop', source.key);
    root.setAttribute('data-backdrop-tone', source.tone === 'light' ? 'light' : 'dark');
    root.style.setProperty('--backdrop-image', 'url("' + String(source.url).replace(/["\\\n]/g, encodeURIComponent) + '")');
  } else {
    root.removeAttribute('data-backdrop');
    root.removeAttribute('data-backdrop-tone');
    root.style.removeProperty('--backdrop-image');
  }
  if (prefs.backdropDim !== null && prefs.backdropDim !== undefined && !glow) root.style.setProperty('--backdrop-dim', prefs.backdropDim + '%');
  else root.style.removeProperty('--backdrop-dim');
  root.style.setProperty('--backdrop-blur', (Number(prefs.backdropBlur) || 0) + 'px');
  if (prefs.glassBlur) root.style.setProperty('--glass-blur', prefs.glassBlur + 'px');
  else root.style.removeProperty('--glass-blur');
  root.toggleAttribute('data-frame-glass', (!!source || glow) && supported);
  root.toggleAttribute('data-glass', supported && ((!!source && prefs.glass !== false) || glow));
  applyGlassColors();
}

// ---- The user's own picture ----------------------------------------------------------------------

var BACKDROP_DB = 'quillmark-backdrop';
var BACKDROP_STORE = 'images';
var OLD_BACKDROP_KEY = 'quillmark.backdrop.custom.v1';
var OLD_BACKDROP_TONE_KEY = 'quillmark.backdrop.custom-tone.v1';

// The image type by its first bytes, or null.
function sniffImageType(bytes) {
  var b = bytes || [];
  function at(offset, list) { return list.every(function (v, i) { return b[offset + i] === v; }); }
  if (at(0, [0x89, 0x50, 0x4e, 0x47])) return 'image/png';
  if (at(0, [0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (at(0, [0x47, 0x49, 0x46, 0x38])) return 'image/gif';
  if (at(0, [0x52, 0x49, 0x46, 0x46]) && at(8, [0x57, 0x45, 0x42, 0x50])) return 'image/webp';
  return null;
}

function openBackdropDb() {
  return new Promise(function (resolve, reject) {
    if (typeof indexedDB === 'undefined' || !indexedDB) { reject(new Error('no IndexedDB')); return; }
    var request = indexedDB.open(BACKDROP_DB, 1);
    request.onupgradeneeded = function () {
      var db = request.result;
      if (!db.objectStoreNames.contains(BACKDROP_STORE)) db.createObjectStore(BACKDROP_STORE);
    };
    request.onsuccess = function () { resolve(request.result); };
    request.onerror = function () { reject(request.error || new Error('the image store could not be opened')); };
  });
}

function backdropStoreRun(mode, work) {
  return openBackdropDb().then(function (db) {
    return new Promise(function (resolve, reject) {
      var tx = db.transaction(BACKDROP_STORE, mode);
      var request = work(tx.objectStore(BACKDROP_STORE));
      var result;
      request.onsuccess = function () { result = request.result; };
      tx.oncomplete = function () { db.close(); resolve(result); };
      tx.onerror = tx.onabort = function () { db.close(); reject(tx.error || request.error || new Error('the image store refused')); };
    });
  });
}

function base64Bytes(text) {
  var binary = atob(text);
  var out = new Uint8Array(binary.length);
  for (var i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function bytesDataUrl(bytes, type) {
  var binary = '';
  for (var i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return 'data:' + type + ';base64,' + btoa(binary);
}

function loadPictureUrl(url) {
  return new Promise(function (resolve, reject) {
    var img = new Image();
    img.onload = function () { resolve(img); };
    img.onerror = function () { reject(new Error('the image did not load')); };
    img.src = url;
  });
}

// An object URL of the bytes, or a data URL when the web view will not show object URLs.
function showableImage(bytes, type) {
  var blobUrl = URL.createObjectURL(new Blob([bytes], { type: type }));
  return loadPictureUrl(blobUrl).then(function (img) { return { url: blobUrl, img: img }; }, function () {
    URL.revokeObjectURL(blobUrl);
    var dataUrl = bytesDataUrl(bytes, type);
    return loadPictureUrl(dataUrl).then(function (img) { return { url: dataUrl, img: img }; });
  });
}

function imageTone(img) {
  var canvas = document.createElement('canvas');
  canvas.width = 16;
  canvas.height = 16;
  var ctx = canvas.getContext('2d');
  ctx.drawImage(img, 0, 0, 16, 16);
  var data = ctx.getImageData(0, 0, 16, 16).data;
  var sum = 0;
  for (var i = 0; i < data.length; i += 4) sum += 0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2];
  return sum / (data.length / 4) > 128 ? 'light' : 'dark';
}

function reencodeJpeg(img) {
  var width = img.naturalWidth || img.width;
  var height = img.naturalHeight || img.height;
  var scale = Math.min(1, BACKDROP_MAX_SIDE / Math.max(width, height));
  var canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
  return new Promise(function (resolve, reject) {
    canvas.toBlob(function (blob) {
      if (!blob) { reject(new Error('the image could not be encoded')); return; }
      blob.arrayBuffer().then(function (buffer) { resolve(new Uint8Array(buffer)); }, reject);
    }, 'image/jpeg', 0.85);
  });
}

function setCustomImage(url, tone) {
  if (backdropCustom.url && backdropCustom.url !== url && backdropCustom.url.indexOf('blob:') === 0) {
    URL.revokeObjectURL(backdropCustom.url);
  }
  backdropCustom = { url: url || '', tone: tone === 'light' ? 'light' : 'dark' };
}

function backdropFailure(message) {
  var error = new Error(message);
  error.shown = true;
  return error;
}

// Checks, shrinks, stores and shows a picture the user chose; each refusal names its step.
function useBackdropBytes(input) {
  var bytes = input instanceof Uint8Array ? input : new Uint8Array(input || 0);
  if (!bytes.length) return Promise.resolve(false);
  var type = sniffImageType(bytes);
  var tone = 'dark';
  return Promise.resolve().then(function () {
    if (!type) throw backdropFailure('That file is not an image Quillmark can use. Try a JPG, PNG, WebP or GIF.');
    if (type === 'image/gif' && bytes.length > GIF_MAX_BYTES) throw backdropFailure('That GIF is too large. Try one under 30 MB.');
    return showableImage(bytes, type).catch(function () {
      throw backdropFailure('That image could not be opened. Try a JPG, PNG or GIF.');
    });
  }).then(function (opened) {
    tone = imageTone(opened.img);
    var done = type === 'image/gif' ? Promise.resolve(bytes) : reencodeJpeg(opened.img);
    if (opened.url.indexOf('blob:') === 0) URL.revokeObjectURL(opened.url);
    return done;
  }).then(function (stored) {
    var storedType = type === 'image/gif' ? type : 'image/jpeg';
    var record = { data: stored, type: storedType, tone: tone };
    return backdropStoreRun('readwrite', function (store) { return store.put(record, 'custom'); }).catch(function (error) {
      var detail = error && error.message ? ' (' + error.message + ')' : '';
      throw backdropFailure('That image could not be saved' + detail + '. Try a smaller one.');
    }).then(function () {
      return showableImage(stored, storedType).catch(function () {
        throw backdropFailure('That image could not be shown as the background.');
      });
    });
  }).then(function (shown) {
    setCustomImage(shown.url, tone);
    chooseBackdrop('custom');
    if (typeof showToast === 'function') showToast('Background set');
    return true;
  }).catch(function (error) {
    var message = error && error.shown ? error.message : 'The background could not be set: ' + (error && error.message ? error.message : String(error));
    desktop.showError(new Error(message));
    return false;
  });
}

function replyBytes(reply) {
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  return new Uint8Array(0);
}

// In the desktop app the system's panel picks the file; elsewhere the page's own file input.
function pickBackdrop(event) {
  if (event && event.preventDefault) event.preventDefault();
  var bridge = window.__QUILLMARK_BRIDGE__;
  if (bridge && typeof bridge.invoke === 'function') {
    return desktop.invoke('pick_backdrop_image', {}).then(function (reply) {
      return useBackdropBytes(replyBytes(reply));
    }, function (error) { desktop.showError(error); });
  }
  var input = document.querySelector('.backdrop-section input[type="file"]');
  if (input) input.click();
  return Promise.resolve();
}

function uploadBackdrop(input) {
  var file = input && input.files && input.files[0];
  if (!file) return Promise.resolve(false);
  input.value = '';
  return file.arrayBuffer().then(function (buffer) { return useBackdropBytes(new Uint8Array(buffer)); });
}

function removeCustomBackdrop() {
  var wasBackground = prefs.backdrop === 'custom';
  return backdropStoreRun('readwrite', function (store) { return store.delete('custom'); }).catch(function () {}).then(function () {
    setCustomImage('', 'dark');
    if (wasBackground) {
      prefs.backdrop = null;
      applyBackdrop();
      savePrefs();
      appearanceRedraw();
    }
    redrawAppearanceSection('backdrop');
  });
}

function moveOldBackdrop() {
  var dataUrl;
  try { dataUrl = window.localStorage.getItem(OLD_BACKDROP_KEY); } catch (_) { return Promise.resolve(); }
  if (!dataUrl) return Promise.resolve();
  return Promise.resolve().then(function () {
    var match = /^data:([^;,]+)?(;base64)?,(.*)$/.exec(dataUrl);
    if (!match || !match[2]) throw new Error('not a picture');
    var tone = window.localStorage.getItem(OLD_BACKDROP_TONE_KEY) === 'light' ? 'light' : 'dark';
    var record = { data: base64Bytes(match[3]), type: match[1] || 'image/jpeg', tone: tone };
    return backdropStoreRun('readwrite', function (store) { return store.put(record, 'custom'); });
  }).then(function () {
    window.localStorage.removeItem(OLD_BACKDROP_KEY);
    window.localStorage.removeItem(OLD_BACKDROP_TONE_KEY);
  }).catch(function () {});
}

function loadCustomBackdrop() {
  return moveOldBackdrop().then(function () {
    return backdropStoreRun('readonly', function (store) { return store.get('custom'); });
  }).then(function (record) {
    if (!record) return null;
    var type = typeof record.type === 'string' && record.type ? record.type : 'image/jpeg';
    var bytes = record.data ? Promise.resolve(replyBytes(record.data))
      : record.blob && typeof record.blob.arrayBuffer === 'function' ? record.blob.arrayBuffer().then(replyBytes) : null;
    if (!bytes) return null;
    return bytes.then(function (b) {
      return showableImage(b, record.blob && record.blob.type ? record.blob.type : type);
    }).then(function (shown) {
      setCustomImage(shown.url, record.tone);
      return true;
    });
  }).catch(function () { return null; }).then(function (loaded) {
    if (loaded && prefs.backdrop === 'custom') {
      applyBackdrop();
      if (state.data) renderDashboard();
    }
    redrawAppearanceSection('backdrop');
  });
}

// ---- Choices -------------------------------------------------------------------------------------

// A choice is applied, saved, and the page redrawn so charts take the new colours and font.
function appearanceRedraw() {
  if (typeof state === 'object' && state && state.data) renderDashboard();
}

function chooseFont(key) {
  if (!hasOwn(fontChoices, key)) return;
  prefs.font = key;
  applyFont();
  savePrefs();
  appearanceRedraw();
  redrawAppearanceSection('font');
}

function chooseScale(factor) {
  var f = Number(factor);
  if (scaleChoices.every(function (s) { return s[0] !== f; })) return;
  prefs.scale = f;
  applyScale();
  savePrefs();
  appearanceRedraw();
  redrawAppearanceSection('scale');
}

function chooseAccent(key) {
  if (key === 'theme') prefs.accent = null;
  else if (key === 'custom') {
    if (!validHex(prefs.accentCustom)) prefs.accentCustom = themeAccent(currentTheme()).accent;
    prefs.accent = 'custom';
  } else if (hasOwn(accentChoices, key)) prefs.accent = key;
  else return;
  if (colorPicker.target === 'accent' && prefs.accent !== 'custom') colorPicker.target = null;
  applyTheme();
  savePrefs();
  appearanceRedraw();
  redrawAppearanceSection('accent');
}

function choosePnlPreset(key) {
  if (key === 'custom') {
    if (!isPlainObject(prefs.pnlCustom) || !validHex(prefs.pnlCustom.pos) || !validHex(prefs.pnlCustom.neg)) return;
  } else if (!hasOwn(pnlPresets, key)) return;
  prefs.pnlPreset = key;
  if (key !== 'custom' && (colorPicker.target === 'pos' || colorPicker.target === 'neg')) colorPicker.target = null;
  applyGlassColors();
  savePrefs();
  appearanceRedraw();
  redrawAppearanceSection('pnl');
}

function openColorPicker(target) {
  if (['accent', 'pos', 'neg'].indexOf(target) === -1) return;
  if (target === 'accent') {
    if (prefs.accent !== 'custom') {
      prefs.accentCustom = themeAccent(currentTheme()).accent;
      prefs.accent = 'custom';
    }
  } else if (prefs.pnlPreset !== 'custom') {
    prefs.pnlCustom = pnlPair(prefs.pnlPreset === 'theme' ? 'colourblind' : prefs.pnlPreset, isLightTheme());
    prefs.pnlPreset = 'custom';
  }
  colorPicker.target = target;
  applyTheme();
  savePrefs();
  appearanceRedraw();
  redrawAppearanceSection('accent');
  redrawAppearanceSection('pnl');
  var hue = document.querySelector('.color-picker [data-appear-input="hue"]');
  if (hue) hue.focus();
}

function closeColorPicker() {
  colorPicker.target = null;
  redrawAppearanceSection('accent');
  redrawAppearanceSection('pnl');
}

function pickedColour() {
  if (colorPicker.target === 'accent') return prefs.accentCustom;
  if (colorPicker.target === 'pos' || colorPicker.target === 'neg') return (prefs.pnlCustom || {})[colorPicker.target];
  return null;
}

// Applies live while dragging or typing; saves and redraws on the control's change.
function setPickedColor(colour, save) {
  if (!validHex(colour) || !colorPicker.target) return;
  var c = colour.toLowerCase();
  if (colorPicker.target === 'accent') prefs.accentCustom = c;
  else {
    if (!isPlainObject(prefs.pnlCustom)) prefs.pnlCustom = {};
    prefs.pnlCustom[colorPicker.target] = c;
  }
  applyTheme();
  if (save) {
    savePrefs();
    appearanceRedraw();
    redrawAppearanceSection('accent');
    redrawAppearanceSection('pnl');
  } else {
    refreshPickerReadout();
  }
}

function setPickedHue(hue, save) {
  var hsl = hexToHsl(pickedColour() || '#808080');
  setPickedColor(hslToHex(Number(hue), Math.max(hsl.s, 0.45), Math.min(0.75, Math.max(0.3, hsl.l))), save);
}

// ---- The sections of the Appearance dialog ---------------------------------------------------------

function resetLinkHtml(act) {
  return '<button type="button" class="text-link appear-reset" data-appear="' + act + '">Reset to theme default</button>';
}

function pressedAttr(on) {
  return ' aria-pressed="' + (on ? 'true' : 'false') + '"';
}

function swatchHtml(act, value, name, colour, on) {
  return '<button type="button" class="swatch" data-appear="' + act + '" data-value="' + escapeAttr(value) + '" title="' +
    escapeAttr(name) + '" aria-label="' + escapeAttr(name + ' accent') + '"' + pressedAttr(on) + ' style="--swatch:' + colour + '">' +
    '<span class="swatch-fill" aria-hidden="true"></span></button>';
}

function colorPickerHtml() {
  var target = colorPicker.target;
  var colour = pickedColour() || '#808080';
  var hue = Math.round(hexToHsl(colour).h) % 360;
  var tabs = '';
  if (target !== 'accent') {
    var pair = prefs.pnlCustom || {};
    tabs = '<div class="picker-tabs" role="group" aria-label="Colour to edit">' +
      ['pos', 'neg'].map(function (side) {
        return '<button type="button" class="picker-tab" data-appear="picker-tab" data-value="' + side + '"' + pressedAttr(target === side) + '>' +
          '<span class="picker-tab-dot" style="background:' + escapeAttr(pair[side]) + '"></span>' + (side === 'pos' ? 'Positive' : 'Negative') + '</button>';
      }).join('') + '</div>';
  }
  return '<div class="color-picker" data-picker="' + target + '">' + tabs +
    '<div class="picker-row"><span class="picker-square" style="background:' + colour + '"></span>' +
    '<label class="picker-hue"><span>Hue</span><input type="range" min="0" max="359" step="1" value="' + hue + '" data-appear-input="hue"></label>' +
    '<label class="picker-hex"><span>Hex</span><input type="text" maxlength="7" spellcheck="false" value="' + colour + '" data-appear-input="hex"></label></div>' +
    '<p class="picker-contrast" aria-live="polite">' + escapeHtml(pickerReadoutText()) + '</p>' +
    '<button type="button" class="btn picker-done" data-appear="picker-done">Done</button></div>';
}

function pickerReadoutText() {
  var colour = pickedColour();
  if (!validHex(colour)) return '';
  var text = contrastLine(colour, currentTheme().bg);
  if (colorPicker.target !== 'accent' && prefs.pnlCustom && pairTooAlike(prefs.pnlCustom.pos, prefs.pnlCustom.neg)) text += ' ' + TOO_ALIKE;
  return text;
}

function refreshPickerReadout() {
  var picker = document.querySelector('#appearance-dialog .color-picker');
  if (!picker) return;
  var colour = pickedColour();
  var square = picker.querySelector('.picker-square');
  if (square && validHex(colour)) square.style.background = colour;
  var line = picker.querySelector('.picker-contrast');
  if (line) line.textContent = pickerReadoutText();
}

function accentSectionHtml() {
  var t = currentTheme();
  var light = t.mode === 'light';
  var a = themeAccent(t);
  var swatches = swatchHtml('accent', 'theme', 'Auto', t.accent, prefs.accent === null || prefs.accent === undefined) +
    Object.keys(accentChoices).map(function (key) {
      var c = accentChoices[key];
      return swatchHtml('accent', key, c.name, light ? c.light : c.dark, prefs.accent === key);
    }).join('') +
    swatchHtml('accent', 'custom', 'Custom', validHex(prefs.accentCustom) ? prefs.accentCustom : a.accent, prefs.accent === 'custom');
  var preview = '<div class="accent-preview" aria-hidden="true" style="--preview-accent:' + a.accent + ';--preview-ink:' + a.ink + '">' +
    '<span class="accent-ring"><span>76</span></span>' +
    '<svg class="accent-line" viewBox="0 0 80 32" width="80" height="32"><path d="M2 26 L18 20 L30 23 L44 12 L58 15 L78 4" fill="none" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></svg>' +
    '<span class="accent-button">Journal now</span></div>';
  return '<section class="font-section accent-section" data-appear-section="accent"><div class="section-head"><h3>Accent colour</h3>' +
    (prefs.accent ? resetLinkHtml('accent-reset') : '') + '</div>' +
    '<p>Buttons, highlights, rings and charts. Auto uses the colour that comes with the theme.</p>' +
    '<div class="swatch-row">' + swatches + '</div>' + preview +
    (colorPicker.target === 'accent' ? colorPickerHtml() : '') + '</section>';
}

function pnlPairCardHtml(key, name, pair, on) {
  var bars = [14, 22, -10, 18, -16, 26].map(function (h) {
    return '<i style="height:' + Math.abs(h) + 'px;background:' + (h > 0 ? pair.pos : pair.neg) + '"></i>';
  }).join('');
  var icon = key === 'colourblind' ? '<svg class="pnl-eye" viewBox="0 0 24 24" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8"><path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/></svg>' : '';
  return '<button type="button" class="pnl-card" data-appear="pnl" data-value="' + key + '"' + pressedAttr(on) + '>' +
    '<span class="pnl-figures"><b style="color:' + pair.pos + '">+$240</b><b style="color:' + pair.neg + '">−$120</b></span>' +
    '<span class="pnl-bars" aria-hidden="true">' + bars + '</span><span class="pnl-name">' + icon + escapeHtml(name) + '</span></button>';
}

function pnlSectionHtml() {
  var light = isLightTheme();
  var cards = Object.keys(pnlPresets).map(function (key) {
    return pnlPairCardHtml(key, pnlPresets[key].name, pnlPair(key, light), prefs.pnlPreset === key);
  }).join('');
  if (prefs.pnlPreset === 'custom') cards += pnlPairCardHtml('custom', 'Custom', pnlPair('custom', light), true);
  var picking = colorPicker.target === 'pos' || colorPicker.target === 'neg';
  return '<section class="font-section pnl-color-section" data-appear-section="pnl"><div class="section-head"><h3>Profit &amp; loss colours</h3>' +
    (prefs.pnlPreset !== 'theme' ? resetLinkHtml('pnl-reset') : '') + '</div>' +
    '<p>Gains and losses in figures, bars and charts.</p><div class="pnl-grid">' + cards + '</div>' +
    (picking ? colorPickerHtml() : '<button type="button" class="text-link pnl-custom-link" data-appear="picker" data-value="pos">Custom pair…</button>') +
    '</section>';
}

function sliderHtml(input, label, note, min, max, value, unit) {
  return '<div class="backdrop-slider"><span class="slider-label"><b>' + label + '</b><small>' + note + '</small></span>' +
    '<input type="range" min="' + min + '" max="' + max + '" step="' + (input === 'dim' ? 5 : 1) + '" value="' + value + '" aria-label="' + label + '"' +
    ' data-appear-input="' + input + '">' + '<output data-appear-output="' + input + '">' + value + unit + '</output></div>';
}

function backdropTileHtml(key, name, thumb, on, extra) {
  return '<span class="backdrop-tile-wrap"><button type="button" class="backdrop-tile" data-appear="backdrop" data-value="' + escapeAttr(key) + '"' +
    pressedAttr(on) + '>' + '<span class="backdrop-thumb"' + (thumb ? ' style="background-image:url(&quot;' + escapeAttr(thumb) + '&quot;)"' : '') + '></span>' +
    '<span class="backdrop-name">' + escapeHtml(name) + '</span><span class="backdrop-check" aria-hidden="true">✓</span></button>' + (extra || '') + '</span>';
}

function backdropSectionHtml() {
  var source = backdropSource();
  var selected = source ? source.key : null;
  var supported = glassSupported();
  var tiles = backdropTileHtml('none', 'None', '', !selected) +
    Object.keys(backdropChoices).map(function (key) {
      return backdropTileHtml(key, backdropChoices[key].name, 'backdrops/' + key + '-thumb.jpg', selected === key);
    }).join('');
  if (backdropCustom.url) {
    tiles += backdropTileHtml('custom', 'Your image', backdropCustom.url, selected === 'custom',
      '<button type="button" class="backdrop-remove" data-appear="backdrop-remove" aria-label="Remove your image" title="Remove your image">×</button>');
  }
  tiles += '<span class="backdrop-tile-wrap"><button type="button" class="backdrop-tile backdrop-upload" data-appear="backdrop-upload">' +
    '<span class="backdrop-thumb" aria-hidden="true">＋</span><span class="backdrop-name">' + (backdropCustom.url ? 'Replace' : 'Your own') + '</span></button>' +
    '<input type="file" accept="image/png,image/jpeg,image/webp,image/gif" hidden data-appear-input="upload" tabindex="-1" aria-hidden="true"></span>';
  var sliders = '';
  if (source) {
    var dimDefault = isLightTheme() ? 35 : 50;
    var dimSet = prefs.backdropDim !== null && prefs.backdropDim !== undefined;
    sliders = sliderHtml('dim', 'Background dim', 'Softens the image under a layer of the theme colour' +
      (dimSet ? ' · <button type="button" class="text-link" data-appear="dim-reset">Reset</button>' : ' · theme default'),
      0, 90, dimSet ? prefs.backdropDim : dimDefault, '%') +
      sliderHtml('blur', 'Background blur', 'Softens detail in the image', 0, 10, Number(prefs.backdropBlur) || 0, 'px');
  }
  var on = glassOn(source);
  var glassNote = !supported ? 'Not available: transparency is reduced on this device'
    : source ? 'See-through cards that float over the image' : 'See-through cards over a soft glow in your theme colours';
  var glass = '<label class="glass-switch"><span class="slider-label"><b>Glass</b><small>' + glassNote + '</small></span>' +
    '<input type="checkbox" role="switch" data-appear-input="glass"' + (on ? ' checked' : '') + (supported ? '' : ' disabled') + '></label>';
  if (on) {
    glass += sliderHtml('glass-blur', 'Glass blur', 'How much the glass softens what is behind it' +
      (prefs.glassBlur ? ' · <button type="button" class="text-link" data-appear="glass-blur-reset">Reset</button>' : ' · default'),
      1, 10, prefs.glassBlur || GLASS_BLUR_DEFAULT, 'px');
  }
  return '<section class="font-section backdrop-section" data-appear-section="backdrop"><h3>Background</h3>' +
    '<div class="backdrop-grid">' + tiles + '</div>' + sliders + glass + '</section>';
}

function scaleSectionHtml() {
  return '<section class="font-section scale-section" data-appear-section="scale"><h3>Interface scale</h3>' +
    '<p>Makes text, widgets and spacing larger or smaller.</p><div class="scale-grid">' +
    scaleChoices.map(function (s) {
      return '<button type="button" class="scale-tile" data-appear="scale" data-value="' + s[0] + '"' + pressedAttr(prefs.scale === s[0]) + '>' +
        '<span class="scale-sample" style="font-size:' + Math.round(15 * s[0]) + 'px">Aa</span><span class="scale-name">' + s[1] + '</span>' +
        '<small>' + Math.round(s[0] * 100) + '%</small></button>';
    }).join('') + '</div></section>';
}

function fontSectionHtml() {
  return '<section class="font-section interface-font-section" data-appear-section="font"><h3>Interface font</h3>' +
    '<p>Bundled with <b class="qx-word">quill<span>mark</span></b> and loaded from this device.</p><div class="font-grid">' +
    Object.keys(fontChoices).map(function (key) {
      var f = fontChoices[key];
      return '<button type="button" class="font-tile" data-appear="font" data-value="' + key + '"' + pressedAttr(prefs.font === key) +
        ' style="font-family:' + escapeAttr(f.family) + '"><span class="font-sample">$12,480.50 <em>+3.2%</em></span>' +
        '<span class="font-name">' + escapeHtml(f.name) + '</span><small>' + escapeHtml(f.note) + '</small></button>';
    }).join('') + '</div></section>';
}

var APPEARANCE_SECTIONS = {
  accent: accentSectionHtml, pnl: pnlSectionHtml, backdrop: backdropSectionHtml, scale: scaleSectionHtml, font: fontSectionHtml,
};

// Redraws one section of an open Appearance dialog in place, keeping focus on the same control.
function redrawAppearanceSection(name) {
  var dialog = document.getElementById('appearance-dialog');
  var old = dialog && dialog.querySelector('[data-appear-section="' + name + '"]');
  if (!old) return;
  var active = document.activeElement;
  var focusKey = active && old.contains(active) ? focusSelector(active) : null;
  old.outerHTML = APPEARANCE_SECTIONS[name]();
  if (focusKey) {
    var again = dialog.querySelector('[data-appear-section="' + name + '"] ' + focusKey);
    if (again) again.focus({ preventScroll: true });
  }
}

function focusSelector(el) {
  var act = el.getAttribute('data-appear');
  var input = el.getAttribute('data-appear-input');
  var value = el.getAttribute('data-value');
  if (input) return '[data-appear-input="' + input + '"]';
  if (act) return '[data-appear="' + act + '"]' + (value !== null ? '[data-value="' + value.replace(/["\\]/g, '') + '"]' : '');
  return null;
}

var APPEARANCE_ACTS = {
  accent: function (v) { if (v === 'custom') openColorPicker('accent'); else chooseAccent(v); },
  'accent-reset': function () { chooseAccent('theme'); },
  pnl: function (v) { choosePnlPreset(v); },
  'pnl-reset': function () { choosePnlPreset('theme'); },
  picker: function (v) { openColorPicker(v); },
  'picker-tab': function (v) { openColorPicker(v); },
  'picker-done': function () { closeColorPicker(); },
  scale: function (v) { chooseScale(Number(v)); },
  font: function (v) { chooseFont(v); },
  backdrop: function (v) { chooseBackdrop(v); },
  'backdrop-remove': function () { removeCustomBackdrop(); },
  'backdrop-upload': function (v, event) { pickBackdrop(event); },
  'dim-reset': function () { resetBackdropDim(); },
  'glass-blur-reset': function () { resetGlassBlur(); },
};

function chooseBackdrop(key) {
  if (key === 'custom') prefs.backdrop = backdropCustom.url ? 'custom' : null;
  else prefs.backdrop = hasOwn(backdropChoices, key) ? key : null;
  applyBackdrop();
  savePrefs();
  appearanceRedraw();
  redrawAppearanceSection('backdrop');
}

function setGlass(on) {
  prefs.glass = !!on;
  applyBackdrop();
  savePrefs();
  appearanceRedraw();
  redrawAppearanceSection('backdrop');
}

function showSliderValue(input, text) {
  var out = document.querySelector('#appearance-dialog [data-appear-output="' + input + '"]');
  if (out) out.textContent = text;
}

function setBackdropDim(value, save) {
  var v = Math.max(0, Math.min(90, Math.round(Number(value) || 0)));
  prefs.backdropDim = v;
  showSliderValue('dim', v + '%');
  applyBackdrop();
  if (save) { savePrefs(); redrawAppearanceSection('backdrop'); }
}

function setBackdropBlur(value, save) {
  var v = Math.max(0, Math.min(10, Math.round(Number(value) || 0)));
  prefs.backdropBlur = v;
  showSliderValue('blur', v + 'px');
  applyBackdrop();
  if (save) savePrefs();
}

function setGlassBlur(value, save) {
  var v = Math.max(1, Math.min(10, Math.round(Number(value) || 1)));
  prefs.glassBlur = v;
  showSliderValue('glass-blur', v + 'px');
  applyBackdrop();
  if (save) { savePrefs(); redrawAppearanceSection('backdrop'); }
}

function resetBackdropDim() {
  prefs.backdropDim = null;
  applyBackdrop();
  savePrefs();
  redrawAppearanceSection('backdrop');
}

function resetGlassBlur() {
  prefs.glassBlur = null;
  applyBackdrop();
  savePrefs();
  redrawAppearanceSection('backdrop');
}

function onAppearanceInput(event, save) {
  var el = event.target;
  if (!el || !el.closest || !el.closest('#appearance-dialog')) return;
  var input = el.getAttribute('data-appear-input');
  if (input === 'hue') setPickedHue(el.value, save);
  else if (input === 'hex') {
    var v = el.value.trim();
    if (v && v.charAt(0) !== '#') v = '#' + v;
    setPickedColor(v, save);
  } else if (input === 'dim') setBackdropDim(el.value, save);
  else if (input === 'blur') setBackdropBlur(el.value, save);
  else if (input === 'glass-blur') setGlassBlur(el.value, save);
  else if (input === 'glass' && save) setGlass(el.checked);
  else if (input === 'upload' && save) uploadBackdrop(el);
}

function onAppearanceClick(event) {
  var el = event.target && event.target.closest ? event.target.closest('[data-appear]') : null;
  if (!el || !el.closest('#appearance-dialog') || el.disabled) return;
  var act = el.getAttribute('data-appear');
  if (hasOwn(APPEARANCE_ACTS, act)) APPEARANCE_ACTS[act](el.getAttribute('data-value'), event);
}

// ---- The header's scrolled state and the pinned customize dock -------------------------------------

function markScrolled() {
  appearanceRoot().toggleAttribute('data-scrolled', (window.scrollY || window.pageYOffset || 0) > 2);
}

var dockWatch = { observer: null, under: false };

function placePinnedDock() {
  var dock = document.querySelector('.edit-dock');
  var pinned = document.querySelector('.edit-dock-pinned');
  if (!dock || !pinned) return;
  var box = dock.getBoundingClientRect();
  pinned.style.left = box.left + 'px';
  pinned.style.width = box.width + 'px';
  pinned.style.transform = 'none';
}

function showPinnedDock(on) {
  var pinned = document.querySelector('.edit-dock-pinned');
  if (!pinned) return;
  pinned.hidden = !on;
  pinned.classList.toggle('is-visible', on);
  if (on) placePinnedDock();
}

// The fixed bar shows while the dock has scrolled up under the top bar; nothing in the page's
// flow changes size, so showing it never makes the page scroll.
function watchEditDock() {
  if (dockWatch.observer) dockWatch.observer.disconnect();
  dockWatch.observer = null;
  var dock = document.querySelector('.edit-dock');
  if (!dock || typeof IntersectionObserver !== 'function') return;
  var top = parseFloat(getComputedStyle(appearanceRoot()).getPropertyValue('--dock-top')) || 78;
  dockWatch.observer = new IntersectionObserver(function (entries) {
    var entry = entries[entries.length - 1];
    showPinnedDock(!entry.isIntersecting && entry.boundingClientRect.top < top);
  }, { rootMargin: '-' + top + 'px 0px 0px 0px' });
  dockWatch.observer.observe(dock);
}

// ---- Wrapping the dashboard's theme handling -------------------------------------------------------

validateAppearancePrefs(prefs);

var keptThemeAccent = themeAccent;
themeAccent = function (theme) {
  if (prefs.accent === 'custom' && validHex(prefs.accentCustom)) {
    var c = prefs.accentCustom.toLowerCase();
    return { accent: c, ink: inkOn(c) };
  }
  return keptThemeAccent.apply(this, arguments);
};

var keptApplyTheme = applyTheme;
applyTheme = function () {
  var result = keptApplyTheme.apply(this, arguments);
  if (!appearanceRoot() || !appearanceRoot().style) return result;
  tintSurfaces();
  applyGlassColors();
  if (appearanceRoot().getAttribute('data-backdrop') === 'glow') applyBackdrop();
  return result;
};

var keptChooseTheme = chooseTheme;
chooseTheme = function () {
  var result = keptChooseTheme.apply(this, arguments);
  redrawAppearanceSection('accent');
  redrawAppearanceSection('pnl');
  redrawAppearanceSection('backdrop');
  return result;
};

var keptShowAppearance = showAppearance;
showAppearance = function () {
  var result = keptShowAppearance.apply(this, arguments);
  var grid = document.querySelector('#appearance-dialog .theme-grid');
  if (grid) {
    grid.insertAdjacentHTML('afterend', accentSectionHtml() + pnlSectionHtml() + backdropSectionHtml() + scaleSectionHtml() + fontSectionHtml());
  }
  return result;
};

var keptRenderDashboard = renderDashboard;
renderDashboard = function () {
  var result = keptRenderDashboard.apply(this, arguments);
  if (typeof state === 'object' && state) appearanceRoot().setAttribute('data-tab', state.tab || 'overview');
  watchEditDock();
  return result;
};

if (typeof document.addEventListener === 'function' && document.documentElement && document.documentElement.style) {
  applyFont();
  applyScale();
  applyTheme();
  applyBackdrop();
  document.addEventListener('click', onAppearanceClick);
  document.addEventListener('input', function (event) { onAppearanceInput(event, false); });
  document.addEventListener('change', function (event) { onAppearanceInput(event, true); });
  window.addEventListener('scroll', markScrolled, { passive: true });
  window.addEventListener('resize', placePinnedDock);
  markScrolled();
  if (typeof window.matchMedia === 'function') {
    var transparencyQuery = window.matchMedia('(prefers-reduced-transparency: reduce)');
    if (transparencyQuery && typeof transparencyQuery.addEventListener === 'function') {
      transparencyQuery.addEventListener('change', function () {
        applyBackdrop();
        appearanceRedraw();
        redrawAppearanceSection('backdrop');
      });
    }
  }
  loadCustomBackdrop();
}
