// The six built-in backgrounds, drawn on a canvas: soft colour fields made of layered radial
// gradients, and for the marbles a veined pattern made from smooth value noise. Every call with
// the same key draws the same picture (the noise is seeded).
/* exported drawBackdrop */
function drawBackdrop(canvas, key) {
  var w = canvas.width;
  var h = canvas.height;
  var ctx = canvas.getContext('2d');

  function fill(colour) {
    ctx.fillStyle = colour;
    ctx.fillRect(0, 0, w, h);
  }

  // A soft blob: x, y and radius as shares of the width, colour with alpha.
  function glow(x, y, r, colour) {
    var g = ctx.createRadialGradient(x * w, y * h, 0, x * w, y * h, r * w);
    g.addColorStop(0, colour);
    g.addColorStop(1, 'rgba(0,0,0,0)');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, w, h);
  }

  function band(y0, y1, colours) {
    var g = ctx.createLinearGradient(0, y0 * h, 0, y1 * h);
    colours.forEach(function (c, i) { g.addColorStop(i / (colours.length - 1), c); });
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, w, h);
  }

  function seeded(seed) {
    var s = seed >>> 0;
    return function () {
      s = (s + 0x6d2b79f5) >>> 0;
      var t = Math.imul(s ^ (s >>> 15), 1 | s);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  // Smooth value noise on a lattice, summed over octaves.
  function noiseField(seed) {
    var rand = seeded(seed);
    var size = 256;
    var table = new Float32Array(size * size);
    for (var i = 0; i < table.length; i++) table[i] = rand();
    function lattice(x, y) { return table[((y & (size - 1)) * size) + (x & (size - 1))]; }
    function smooth(t) { return t * t * (3 - 2 * t); }
    function value(x, y) {
      var xi = Math.floor(x);
      var yi = Math.floor(y);
      var tx = smooth(x - xi);
      var ty = smooth(y - yi);
      var a = lattice(xi, yi) + (lattice(xi + 1, yi) - lattice(xi, yi)) * tx;
      var b = lattice(xi, yi + 1) + (lattice(xi + 1, yi + 1) - lattice(xi, yi + 1)) * tx;
      return a + (b - a) * ty;
    }
    return function (x, y) {
      var sum = 0;
      var amp = 0.5;
      var freq = 1;
      for (var o = 0; o < 5; o++) {
        sum += value(x * freq, y * freq) * amp;
        amp *= 0.5;
        freq *= 2;
      }
      return sum;
    };
  }

  function marble(base, vein, seed) {
    var noise = noiseField(seed);
    var img = ctx.createImageData(w, h);
    var d = img.data;
    var scale = 5 / w;
    for (var y = 0; y < h; y++) {
      for (var x = 0; x < w; x++) {
        var nx = x * scale;
        var ny = y * scale;
        var turb = noise(nx, ny);
        var v = Math.abs(Math.sin((nx * 1.4 + ny * 0.8 + turb * 6.5) * Math.PI));
        var line = Math.pow(1 - v, 6);
        var cloud = noise(nx * 0.6 + 40, ny * 0.6 + 40) - 0.5;
        var i = (y * w + x) * 4;
        for (var c = 0; c < 3; c++) {
          d[i + c] = base[c] + (vein[c] - base[c]) * line + cloud * 26;
        }
        d[i + 3] = 255;
      }
    }
    ctx.putImageData(img, 0, 0);
  }

  var drawings = {
    aurora: function () {
      fill('#050a14');
      glow(0.2, 0.25, 0.55, 'rgba(46, 196, 150, 0.55)');
      glow(0.55, 0.15, 0.45, 'rgba(70, 120, 220, 0.45)');
      glow(0.85, 0.35, 0.5, 'rgba(150, 80, 200, 0.4)');
      glow(0.4, 0.9, 0.6, 'rgba(20, 60, 110, 0.5)');
    },
    dusk: function () {
      band(0, 1, ['#1a1433', '#3b1f45', '#6b2f3f', '#c2603a']);
      glow(0.7, 0.95, 0.45, 'rgba(255, 160, 90, 0.45)');
      glow(0.15, 0.1, 0.5, 'rgba(40, 30, 90, 0.6)');
    },
    mist: function () {
      band(0, 1, ['#e8eef3', '#d9e3ea', '#c9d6df']);
      glow(0.25, 0.3, 0.5, 'rgba(255, 255, 255, 0.7)');
      glow(0.8, 0.6, 0.55, 'rgba(180, 200, 215, 0.5)');
    },
    meadow: function () {
      band(0, 1, ['#eaf4e4', '#d4e8c8', '#b9d6a3']);
      glow(0.75, 0.2, 0.45, 'rgba(255, 246, 200, 0.75)');
      glow(0.2, 0.85, 0.6, 'rgba(140, 190, 120, 0.45)');
    },
    'marble-dark': function () { marble([28, 30, 36], [150, 150, 160], 7); },
    'marble-light': function () { marble([236, 233, 228], [150, 146, 142], 11); },
  };
  drawings[key]();
}
