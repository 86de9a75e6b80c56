// One trade as a picture: a card 1080 pixels wide in the recap card's look, whose height follows
// what it shows (the basics, and by choice the details, the journal and a screenshot), set up in
// a share dialog, copied or saved as a PNG, and kept in the Showcase. Also the "⋯" trade menu of
// the Trades page.

var TRADE_SHARE_DEFAULTS = {
  details: true, plannedRR: false, journal: false, shot: true, unit: 'money', hideMoney: false,
  sizeLabel: 'auto', cardStyle: 'midnight', resultColor: 'tone',
};

var TRADE_CARD_STYLES = {
  midnight: { key: 'midnight', name: 'Midnight', colors: Object.assign({}, CARD_COLORS), logoDark: false },
  light: {
    key: 'light', name: 'Light', logoDark: true,
    colors: {
      bg: '#f7f9fc', bgEnd: '#e8edf4', tile: 'rgba(16,24,38,0.045)', line: 'rgba(16,24,38,0.12)', text: '#101826',
      sub: '#526072', faint: '#8592a4', green: '#167b58', red: '#b8364b', accent: '#2f6fb0', gold: '#a86f0c',
    },
  },
  navy: { key: 'navy', name: 'Navy', colors: Object.assign({}, CARD_COLORS, { bg: '#12233a', bgEnd: '#0b1626' }), logoDark: false },
  violet: { key: 'violet', name: 'Violet', colors: Object.assign({}, CARD_COLORS, { bg: '#1d1736', bgEnd: '#110d22', accent: '#b7a6f2' }), logoDark: false },
};

var TRADE_RESULT_COLORS = [['tone', 'Green / red'], ['accent', 'Accent'], ['plain', 'Plain']];
var TRADE_UNITS = ['money', 'r', 'pct'];

// The share session: the trade in the dialog, its chosen screenshot, Execution levels read, paints.
var tradeShare = { row: null, shot: null, levels: {}, loading: {}, paint: 0, busy: false };

function tradeShareOptions(stored) {
  var s = stored && typeof stored === 'object' ? stored : {};
  var o = Object.assign({}, TRADE_SHARE_DEFAULTS, s);
  if (TRADE_UNITS.indexOf(o.unit) === -1) o.unit = o.hideMoney === true ? 'r' : 'money';
  ['details', 'plannedRR', 'journal', 'shot', 'hideMoney'].forEach(function (k) { o[k] = o[k] === true || (o[k] !== false && TRADE_SHARE_DEFAULTS[k]); });
  if (['auto', 'size', 'contracts', 'lots'].indexOf(o.sizeLabel) === -1) o.sizeLabel = 'auto';
  o.cardStyle = cardStyleKey(o);
  if (['tone', 'accent', 'plain'].indexOf(o.resultColor) === -1) o.resultColor = 'tone';
  return o;
}

function cardStyleKey(options) {
  var key = options && options.cardStyle;
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(TRADE_CARD_STYLES, key) ? key : 'midnight';
}

prefs.tradeShare = tradeShareOptions(prefs.tradeShare);

var tradePctFormat = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

// "+1.25%", "−2.00%", "0.00%".
function fmtSharePct(n) {
  var v = Number(n);
  if (!isFinite(v)) return '\u2014';
  var r = cardRoundHalf(v, 2);
  return (r > 0 ? '+' : r < 0 ? '\u2212' : '') + tradePctFormat.format(Math.abs(r)) + '%';
}

// ---- Figures of a trade -------------------------------------------------------------------------

function tradeShareR(t) {
  var r = cardNum(t.realizedR);
  if (r !== null) return r;
  var risk = cardNum(t.initialRisk);
  var pnl = cardNum(t.pnl);
  return risk !== null && risk > 0 && pnl !== null ? pnl / risk : null;
}

function tradeSharePrice(t, key, fallback) {
  var v = cardNum(t[key]);
  return v === null ? cardNum(t[fallback]) : v;
}

function tradeShareMove(t) {
  var entry = tradeSharePrice(t, 'entryPrice', 'entry');
  var exit = tradeSharePrice(t, 'exitPrice', 'exit');
  if (entry === null || exit === null || entry === 0) return null;
  var move = (exit - entry) / entry * 100;
  return /^short$/i.test(String(t.side || '').trim()) ? -move : move;
}

// Notes on one line, cut at a word near the limit and ended with "…".
function tradeShareNotes(text, max) {
  var limit = max || 240;
  var s = String(text || '').replace(/\s+/g, ' ').trim();
  if (s.length <= limit) return s;
  var head = s.slice(0, limit + 1);
  var space = head.lastIndexOf(' ');
  var cut = space > limit * 0.6 ? head.slice(0, space) : s.slice(0, limit);
  return cut.replace(/[\s,.;:\-\u2013\u2014]+$/, '') + '\u2026';
}

function tradeShareCurrency(t) {
  if (t.currency) return t.currency;
  var account = t.accountId !== undefined && t.accountId !== null ? t.accountId : t.account;
  return typeof accountCurrency === 'function' ? accountCurrency(account) : undefined;
}

function tradeShareSizeName(t, label) {
  if (label === 'contracts') return 'Contracts';
  if (label === 'lots') return 'Lots';
  if (label === 'size') return 'Size';
  var unit = String(t.sizeUnit || '').toLowerCase();
  return unit === 'lot' ? 'Lots' : unit === 'contract' ? 'Contracts' : 'Size';
}

function tradeShareMinutes(value) {
  var m = /(\d{4}-\d{2}-\d{2})[T ](\d{2}):(\d{2})/.exec(String(value || ''));
  if (!m) return null;
  var d = cardDate(m[1]);
  return d ? Math.round(d.getTime() / 60000) + Number(m[2]) * 60 + Number(m[3]) : null;
}

function tradeShareDuration(t) {
  if (typeof tradeDuration === 'function' && typeof fmtDuration === 'function') {
    try { return fmtDuration(tradeDuration(t)) || ''; } catch (_) { return ''; }
  }
  if (t.hasTime === false) return '';
  var a = tradeShareMinutes(t.entryTime || t.date);
  var b = tradeShareMinutes(t.exitTime);
  if (a === null || b === null || b < a) return '';
  var min = b - a;
  if (min < 60) return min + 'm';
  if (min < 1440) return Math.floor(min / 60) + 'h' + (min % 60 ? ' ' + (min % 60) + 'm' : '');
  return Math.floor(min / 1440) + 'd ' + Math.floor((min % 1440) / 60) + 'h';
}

function tradeShareLabels(list, label) {
  return (Array.isArray(list) ? list : []).map(function (id) {
    try { return label(id) || String(id); } catch (_) { return String(id); }
  }).filter(Boolean);
}

function tradeShareJournalled(t) {
  return typeof needsJournal === 'function' ? !needsJournal(t) : !!t.journalled;
}

// ---- The card description -----------------------------------------------------------------------

function tradeCardData(trade, options, extra) {
  var t = trade || {};
  var o = tradeShareOptions(options);
  var x = extra || {};
  var style = TRADE_CARD_STYLES[o.cardStyle];
  var colors = Object.assign({}, style.colors);
  var pnl = cardNum(t.pnl);
  var tone = t.outcome === 'win' || (!t.outcome && pnl !== null && pnl > 0) ? 'green'
    : t.outcome === 'loss' || (!t.outcome && pnl !== null && pnl < 0) ? 'red' : 'accent';
  if (o.resultColor === 'accent' || o.resultColor === 'plain') {
    colors.result = o.resultColor === 'accent' ? colors.accent : colors.text;
    tone = 'result';
  }
  var r = tradeShareR(t);
  var move = tradeShareMove(t);
  var rText = r === null ? '' : fmtR(r);
  var result;
  var sub = '';
  if (pnl === null) {
    result = 'Needs review';
  } else if (o.unit === 'r') {
    result = r !== null ? rText : move !== null ? fmtSharePct(move) : '\u2014';
    if (r !== null && move !== null) sub = fmtSharePct(move) + ' move';
  } else if (o.unit === 'pct') {
    result = move !== null ? fmtSharePct(move) : '\u2014';
    sub = rText;
  } else {
    result = formatMoney(pnl, { sign: true, currency: tradeShareCurrency(t) });
    sub = rText;
  }
  var day = String(t.date || '').slice(0, 10);
  var time = String(t.date || '').slice(11, 16);
  var dateLine = [day ? formatDate(day, 'long') : '', time].filter(Boolean).join(' \u00b7 ');
  var details = [];
  if (o.details) {
    var dec = t.priceDecimals;
    var size = typeof fmtSize === 'function' ? fmtSize(cardNum(t.size) === null ? t.qty : t.size) : '';
    [
      ['Entry', fmtPrice(tradeSharePrice(t, 'entryPrice', 'entry'), dec)],
      ['Exit', fmtPrice(tradeSharePrice(t, 'exitPrice', 'exit'), dec)],
      [tradeShareSizeName(t, o.sizeLabel), size],
      ['Duration', tradeShareDuration(t)],
      ['Planned R:R', o.plannedRR && typeof fmtRR === 'function' ? fmtRR(t.plannedRR) : ''],
    ].forEach(function (pair) { if (pair[1]) details.push({ label: pair[0], value: pair[1] }); });
  }
  var journal = null;
  if (o.journal) {
    var mistakes = tradeShareLabels(t.mistakes, typeof tagLabel === 'function' ? tagLabel : String);
    var context = tradeShareLabels(t.context, typeof contextLabel === 'function' ? contextLabel : String);
    var level = cardNum(x.execution) || 0;
    var clean = tradeShareJournalled(t) && !mistakes.length && String(t.planFollowed || '').toLowerCase() === 'yes';
    journal = {
      strategy: String(t.setup || '').trim(), level: level, mistakes: mistakes, clean: clean, context: context,
      notes: tradeShareNotes(t.notes, 240),
    };
    if (!journal.strategy && !level && !mistakes.length && !clean && !context.length && !journal.notes) journal = null;
  }
  var shotRef = x.shot && typeof x.shot === 'object' ? x.shot.id : x.shot;
  var shot = o.shot && shotRef !== undefined && shotRef !== null && shotRef !== '' ? String(shotRef) : null;
  return {
    colors: colors, logoDark: style.logoDark, symbol: t.symbol || 'Unknown', side: t.side || '', date: dateLine,
    result: result, sub: sub, tone: tone, hideMoney: o.unit !== 'money', details: details, journal: journal,
    shot: shot, layout: shot ? 'tall' : 'compact', lesson: x.lesson ? tradeShareNotes(x.lesson, 320) : null,
    file: ('Quillmark ' + (t.symbol || 'trade') + ' ' + day).trim(),
  };
}

function tradeCardAssets(data) {
  var shot = data && data.shot && typeof screenshotUrl === 'function'
    ? screenshotUrl(data.shot, false).then(cardImage, function () { return null; }) : Promise.resolve(null);
  return Promise.all([cardLogos(!!(data && data.logoDark)), shot, cardFonts()]).then(function (got) {
    return { logos: got[0], shot: got[1] };
  });
}

// ---- Drawing ------------------------------------------------------------------------------------

// Words wrapped to `room`, at most `lines` lines, the last ending in "…" when cut.
function tradeWrap(ctx, text, room, lines) {
  var words = String(text || '').split(' ').filter(Boolean);
  var out = [];
  var line = '';
  var i = 0;
  for (; i < words.length; i++) {
    var next = line ? line + ' ' + words[i] : words[i];
    if (ctx.measureText(next).width <= room || !line) {
      line = next;
    } else {
      out.push(line);
      line = words[i];
      if (out.length === lines) break;
    }
  }
  if (out.length < lines && line) {
    out.push(line);
    i = words.length;
  }
  if (i < words.length) {
    var last = out[lines - 1];
    while (last && ctx.measureText(last + '\u2026').width > room) last = last.replace(/\s*\S+$/, '');
    out[lines - 1] = (last || '').replace(/[\s,.;:-]+$/, '') + '\u2026';
  }
  return out;
}

// One pass of the layout: measures only, or draws as well. Returns the card's height.
function tradeLayout(ctx, data, assets, paint, height) {
  var C = Object.assign({}, CARD_COLORS, data.colors || {});
  var tone = C[data.tone] || C.accent;
  var W = CARD_W;
  var M = 72;
  var CW = W - 2 * M;
  var logos = (assets && assets.logos) || [];
  var y = M;
  if (paint) {
    ctx.clearRect(0, 0, W, height);
    cardRound(ctx, 0, 0, W, height, 44);
    var bg = ctx.createLinearGradient(0, 0, 0, height);
    bg.addColorStop(0, C.bg);
    bg.addColorStop(1, C.bgEnd);
    ctx.fillStyle = bg;
    ctx.fill();
    cardRound(ctx, 1, 1, W - 2, height - 2, 43);
    ctx.lineWidth = 2;
    ctx.strokeStyle = C.line;
    ctx.stroke();
    cardRound(ctx, 0, 0, W, height, 44);
    ctx.clip();
    var x = M;
    if (logos[0]) {
      var mw = logos[0].naturalWidth / logos[0].naturalHeight * 40;
      ctx.drawImage(logos[0], x, y, mw, 40);
      x += mw + 12;
    }
    if (logos[1]) {
      ctx.drawImage(logos[1], x, y, logos[1].naturalWidth / logos[1].naturalHeight * 40, 40);
    } else {
      ctx.font = cardFont(700, 34);
      ctx.fillStyle = C.text;
      ctx.textAlign = 'left';
      ctx.fillText('Quillmark', x, y + 32);
    }
    ctx.textAlign = 'right';
    ctx.fillStyle = C.sub;
    ctx.fillText(cardFit(ctx, data.date, 500, 28, CW * 0.55), W - M, y + 30);
  }
  y += 104;
  if (paint) {
    var glow = ctx.createRadialGradient(W / 2, y + 130, 30, W / 2, y + 130, 520);
    glow.addColorStop(0, cardAlpha(tone, 0.16));
    glow.addColorStop(1, cardAlpha(tone, 0));
    ctx.fillStyle = glow;
    ctx.fillRect(0, 0, W, height);
    var symbol = cardFit(ctx, data.symbol, 700, 64, CW - 220);
    var symW = ctx.measureText(symbol).width;
    var symFont = ctx.font;
    var side = String(data.side || '').toUpperCase();
    ctx.font = cardFont(700, 24);
    var pillW = side ? cardMeasure(ctx, side, 2) - 2 + 40 : 0;
    var total = symW + (side ? 22 + pillW : 0);
    var left = W / 2 - total / 2;
    ctx.font = symFont;
    ctx.textAlign = 'left';
    ctx.fillStyle = C.text;
    ctx.fillText(symbol, left, y + 56);
    if (side) {
      var sideColor = /^(long|buy)$/i.test(String(data.side).trim()) ? C.green : C.red;
      var px = left + symW + 22;
      cardRound(ctx, px, y + 14, pillW, 50, 25);
      ctx.fillStyle = cardAlpha(sideColor, 0.14);
      ctx.fill();
      ctx.strokeStyle = cardAlpha(sideColor, 0.5);
      ctx.lineWidth = 2;
      ctx.stroke();
      ctx.font = cardFont(700, 24);
      ctx.fillStyle = sideColor;
      ctx.textAlign = 'center';
      cardText(ctx, side, px + pillW / 2, y + 48, 2);
    }
  }
  y += 64;
  if (paint) {
    ctx.textAlign = 'center';
    var result = cardFit(ctx, data.result, 700, 140, CW);
    cardGlowText(ctx, result, W / 2, y + 150, tone, 48);
  }
  y += 150;
  if (data.sub) {
    if (paint) {
      ctx.save();
      ctx.globalAlpha = 0.85;
      ctx.fillStyle = tone;
      ctx.fillText(cardFit(ctx, data.sub, 700, 56, CW), W / 2, y + 72);
      ctx.restore();
    }
    y += 78;
  }
  y += 56;
  var shot = assets && assets.shot;
  if (data.layout === 'tall' && shot && shot.naturalWidth) {
    var sh = Math.round(Math.min(520, Math.max(320, shot.naturalHeight / shot.naturalWidth * CW)));
    if (paint) {
      ctx.save();
      cardRound(ctx, M, y, CW, sh, 24);
      ctx.clip();
      var scale = Math.max(CW / shot.naturalWidth, sh / shot.naturalHeight);
      var dw = shot.naturalWidth * scale;
      var dh = shot.naturalHeight * scale;
      ctx.drawImage(shot, M + (CW - dw) / 2, y + (sh - dh) / 2, dw, dh);
      ctx.restore();
      cardRound(ctx, M, y, CW, sh, 24);
      ctx.strokeStyle = C.line;
      ctx.lineWidth = 2;
      ctx.stroke();
    }
    y += sh + 40;
  }
  var details = data.details || [];
  if (details.length) {
    if (paint) {
      cardTileBox(ctx, C, M, y, CW, 112, 22);
      var col = CW / details.length;
      details.forEach(function (d, i) {
        var cx = M + col * i + col / 2;
        if (i) {
          ctx.beginPath();
          ctx.moveTo(M + col * i, y + 22);
          ctx.lineTo(M + col * i, y + 90);
          ctx.strokeStyle = C.line;
          ctx.stroke();
        }
        ctx.textAlign = 'center';
        ctx.fillStyle = C.faint;
        cardText(ctx, cardFit(ctx, d.label.toUpperCase(), 600, 16, col - 24, 10, 2), cx, y + 42, 2);
        ctx.fillStyle = C.text;
        ctx.fillText(cardFit(ctx, d.value, 700, 32, col - 24), cx, y + 84);
      });
    }
    y += 152;
  }
  var j = data.journal;
  if (j) {
    var tiles = [];
    if (j.strategy) tiles.push('strategy');
    if (j.level) tiles.push('level');
    if (tiles.length) {
      if (paint) {
        var tw = (CW - 16 * (tiles.length - 1)) / tiles.length;
        tiles.forEach(function (kind, i) {
          var tx = M + i * (tw + 16);
          cardTileBox(ctx, C, tx, y, tw, 108, 20);
          ctx.textAlign = 'left';
          ctx.fillStyle = C.faint;
          cardText(ctx, cardFit(ctx, kind === 'strategy' ? 'STRATEGY' : 'EXECUTION', 600, 17, tw - 48, 10, 2), tx + 24, y + 38, 2);
          if (kind === 'strategy') {
            ctx.fillStyle = C.text;
            ctx.fillText(cardFit(ctx, j.strategy, 700, 34, tw - 48), tx + 24, y + 84);
          } else {
            for (var d = 0; d < 5; d++) {
              ctx.beginPath();
              ctx.arc(tx + 38 + d * 40, y + 72, 14, 0, Math.PI * 2);
              ctx.fillStyle = d < j.level ? C.accent : C.line;
              ctx.fill();
            }
            ctx.font = cardFont(600, 26);
            ctx.fillStyle = C.sub;
            ctx.fillText(j.level + ' of 5', tx + 240, y + 81);
          }
        });
      }
      y += 144;
    }
    var chipRows = function (label, chips, color) {
      if (paint) {
        ctx.textAlign = 'left';
        ctx.fillStyle = C.faint;
        ctx.font = cardFont(600, 17);
        cardText(ctx, label, M, y + 20, 2);
      }
      y += 36;
      var cx = M;
      ctx.font = cardFont(600, 24);
      chips.forEach(function (text) {
        var cw = Math.min(CW, ctx.measureText(text).width + 44);
        if (cx > M && cx + cw > M + CW) {
          cx = M;
          y += 60;
        }
        if (paint) {
          cardRound(ctx, cx, y, cw, 48, 24);
          ctx.fillStyle = cardAlpha(color, 0.12);
          ctx.fill();
          ctx.strokeStyle = cardAlpha(color, 0.45);
          ctx.lineWidth = 2;
          ctx.stroke();
          ctx.fillStyle = color;
          ctx.textAlign = 'left';
          ctx.fillText(cardFit(ctx, text, 600, 24, cw - 44, 24), cx + 22, y + 33);
          ctx.font = cardFont(600, 24);
        }
        cx += cw + 12;
      });
      y += 48 + 28;
    };
    if (j.mistakes.length) chipRows('MISTAKES', j.mistakes, C.red);
    else if (j.clean) chipRows('MISTAKES', ['None, plan followed'], C.green);
    if (j.context.length) chipRows('MARKET CONDITION', j.context, C.accent);
    if (j.notes) {
      ctx.font = cardFont(400, 30);
      var lines = tradeWrap(ctx, j.notes, CW - 40, 4);
      if (paint) {
        ctx.fillStyle = C.accent;
        cardRound(ctx, M, y, 5, lines.length * 44 - 6, 2.5);
        ctx.fill();
        ctx.fillStyle = C.sub;
        ctx.textAlign = 'left';
        lines.forEach(function (l, i) { ctx.fillText(l, M + 24, y + 30 + i * 44); });
      }
      y += lines.length * 44 + 24;
    }
  }
  if (data.lesson) {
    ctx.font = cardFont(500, 30);
    var ll = tradeWrap(ctx, data.lesson, CW - 64, 4);
    var bh = 70 + 42 * ll.length;
    if (paint) {
      cardRound(ctx, M, y, CW, bh, 24);
      ctx.fillStyle = cardAlpha(C.gold, 0.07);
      ctx.fill();
      ctx.strokeStyle = cardAlpha(C.gold, 0.35);
      ctx.lineWidth = 2;
      ctx.stroke();
      ctx.textAlign = 'left';
      ctx.fillStyle = C.gold;
      ctx.font = cardFont(700, 17);
      cardText(ctx, 'LESSON', M + 32, y + 42, 2);
      ctx.font = cardFont(500, 30);
      ctx.fillStyle = C.text;
      ll.forEach(function (l, i) { ctx.fillText(l, M + 32, y + 86 + i * 42); });
    }
    y += bh + 40;
  }
  y += 18;
  if (paint) {
    ctx.beginPath();
    ctx.moveTo(M, y);
    ctx.lineTo(W - M, y);
    ctx.strokeStyle = C.line;
    ctx.lineWidth = 2;
    ctx.stroke();
    cardRuns(ctx, [
      { text: 'quill', weight: 700, color: C.text },
      { text: 'mark', weight: 700, color: C.accent },
      { text: '.app', weight: 500, color: C.sub },
    ], W / 2, y + 56, 24, 0, 'center');
  }
  return Math.ceil(y + 100);
}

// Draws off screen, then copies the picture onto the canvas in one step.
function swapCanvas(canvas, drawing) {
  var off = document.createElement('canvas');
  var ctx = cardContext(off);
  if (!ctx) return false;
  var ok = drawing(ctx, off);
  if (ok === false) return false;
  var target = cardContext(canvas);
  if (!target) return false;
  canvas.width = off.width;
  canvas.height = off.height;
  target.drawImage(off, 0, 0);
  return true;
}

function drawTradeCard(canvas, data, assets) {
  if (!canvas || !data || !cardContext(canvas)) return false;
  try {
    return swapCanvas(canvas, function (ctx, off) {
      off.width = CARD_W;
      off.height = 10;
      var height = tradeLayout(ctx, data, assets, false, 0);
      off.width = CARD_W;
      off.height = height;
      ctx.save();
      tradeLayout(ctx, data, assets, true, height);
      ctx.restore();
      return true;
    });
  } catch (_) {
    return false;
  }
}

// ---- The Execution level ------------------------------------------------------------------------

function tradeSessionLevel(row, day) {
  var session = typeof jc === 'object' && jc && jc.sessions ? jc.sessions[day] : null;
  if (!session || !Array.isArray(session.trades)) return null;
  var hit = session.trades.find(function (x) { return x && Number(x.rowIndex) === Number(row); });
  if (!hit) return null;
  var level = hit.grade && hit.grade.level !== undefined ? hit.grade.level : hit.level;
  return cardNum(level) || 0;
}

// The level read once per trade: from the day's loaded session, else asked; 0 when unknown.
function tradeExecution(trade) {
  if (!trade) return 0;
  var row = trade.rowIndex;
  if (Object.prototype.hasOwnProperty.call(tradeShare.levels, row)) return tradeShare.levels[row];
  if (!tradeShareJournalled(trade)) return 0;
  var day = typeof tradeDayKey === 'function' ? tradeDayKey(trade) : String(trade.date || '').slice(0, 10);
  var known = tradeSessionLevel(row, day);
  if (known !== null) {
    tradeShare.levels[row] = known;
    return known;
  }
  if (!tradeShare.loading[row]) {
    tradeShare.loading[row] = true;
    var account = prefs && prefs.account ? prefs.account : 'all';
    var mindset = typeof journalFieldOn === 'function' ? journalFieldOn('mindset') : true;
    desktop.invoke('journal_session', { accountId: account, date: day, mindsetOn: mindset }).then(function (reply) {
      var list = reply && Array.isArray(reply.trades) ? reply.trades : [];
      var hit = list.find(function (x) { return x && Number(x.rowIndex) === Number(row); });
      var level = hit ? (hit.grade && hit.grade.level !== undefined ? hit.grade.level : hit.level) : 0;
      return cardNum(level) || 0;
    }, function () { return 0; }).then(function (level) {
      tradeShare.levels[row] = level;
      delete tradeShare.loading[row];
      if (tradeShare.row === row) tradeSharePaint();
    });
  }
  return 0;
}

// ---- Option panel -------------------------------------------------------------------------------

function tradeShareSwitch(key, label, on, disabled, hint) {
  return '<label class="tsh-switch' + (disabled ? ' is-off' : '') + '"><span class="tsh-switch-text"><strong>' + escapeHtml(label) + '</strong>' +
    (hint ? '<small>' + escapeHtml(hint) + '</small>' : '') + '</span>' +
    '<input type="checkbox" role="switch" data-ts-opt="' + key + '"' + (on && !disabled ? ' checked' : '') + (disabled ? ' disabled' : '') + '>' +
    '<span class="tsh-knob" aria-hidden="true"></span></label>';
}

function tradeShareSeg(name, label, items, chosen) {
  return '<fieldset class="tsh-seg"><legend>' + escapeHtml(label) + '</legend><div class="tsh-seg-row">' + items.map(function (it) {
    return '<label class="tsh-seg-item' + (it.disabled ? ' is-off' : '') + '"' + (it.hint ? ' title="' + escapeAttr(it.hint) + '"' : '') + '><input type="radio" name="' + name +
      '" data-ts-opt="' + name + '" value="' + escapeAttr(it.value) + '"' + (it.value === chosen && !it.disabled ? ' checked' : '') +
      (it.disabled ? ' disabled' : '') + '><span>' + escapeHtml(it.label) + '</span></label>';
  }).join('') + '</div>' + items.filter(function (it) { return it.disabled && it.hint; }).map(function (it) {
    return '<small class="tsh-hint">' + escapeHtml(it.hint) + '</small>';
  }).join('') + '</fieldset>';
}

function tradeShareCurrencyLabel(t) {
  var code = tradeShareCurrency(t) || (typeof displayCurrency === 'function' ? displayCurrency() : 'USD');
  var symbol = typeof currencySymbol === 'function' ? currencySymbol(code) : '';
  return symbol && symbol !== code ? symbol + ' ' + code : String(code);
}

function cardPanelHtml(trade, options) {
  var t = trade || {};
  var o = tradeShareOptions(options);
  var shots = typeof tradeShots === 'function' ? tradeShots(t.rowIndex) : [];
  var journalled = tradeShareJournalled(t);
  var hasRR = cardNum(t.plannedRR) !== null;
  var html = '<div class="tsh-panel"><h3 class="tsh-head">Show on card</h3>' + tradeShareSwitch('details', 'Trade details', o.details);
  if (o.details) {
    var auto = tradeShareSizeName(t, 'auto');
    html += tradeShareSeg('sizeLabel', 'Size shown as', [
      { value: 'auto', label: 'Auto (' + auto + ')' }, { value: 'size', label: 'Size' },
      { value: 'contracts', label: 'Contracts' }, { value: 'lots', label: 'Lots' },
    ], o.sizeLabel);
  }
  html += tradeShareSwitch('plannedRR', 'Planned R:R', o.plannedRR, !hasRR || !o.details,
    !hasRR ? 'Needs a stop and a target on the trade' : !o.details ? 'Part of Trade details' : '');
  html += tradeShareSwitch('journal', 'Journal notes', o.journal, !journalled, journalled ? '' : 'Journal the trade first');
  if (shots.length) {
    html += tradeShareSwitch('shot', 'Screenshot', o.shot);
  } else {
    html += '<div class="tsh-switch tsh-add-shot"><span class="tsh-switch-text"><strong>Screenshot</strong><small>No screenshot yet</small></span>' +
      '<label class="tsh-link">Add<input type="file" data-ts-add-shot hidden accept="image/png,image/jpeg,image/webp"></label></div>';
  }
  if (o.shot && shots.length > 1) {
    var chosen = tradeShareShotId(t, o);
    html += '<fieldset class="tsh-shots"><legend>Screenshot to show</legend><div class="tsh-thumbs">' + shots.map(function (s, i) {
      var id = String(s.id);
      return '<label class="tsh-thumb"><input type="radio" name="tsh-shot" data-ts-shot value="' + escapeAttr(id) + '"' + (id === chosen ? ' checked' : '') + '>' +
        '<img data-shot="' + escapeAttr(id) + '" alt="' + escapeAttr(s.caption || 'Screenshot ' + (i + 1)) + '"></label>';
    }).join('') + '</div></fieldset>';
  }
  var hasR = tradeShareR(t) !== null;
  html += '<h3 class="tsh-head">Show result as</h3>' + tradeShareSeg('unit', 'Show result as', [
    { value: 'money', label: tradeShareCurrencyLabel(t) },
    { value: 'r', label: 'R', disabled: !hasR, hint: hasR ? '' : 'Needs a stop on the trade' },
    { value: 'pct', label: '% move' },
  ], o.unit);
  html += tradeShareSeg('resultColor', 'Result colour', TRADE_RESULT_COLORS.map(function (c) { return { value: c[0], label: c[1] }; }), o.resultColor);
  html += '<fieldset class="tsh-styles"><legend>Card style</legend><div class="tsh-swatches">' + Object.keys(TRADE_CARD_STYLES).map(function (key) {
    var s = TRADE_CARD_STYLES[key];
    return '<button type="button" class="tsh-swatch tsh-swatch-' + key + '" data-ts-style="' + key + '" aria-pressed="' + (o.cardStyle === key) +
      '" aria-label="' + escapeAttr(s.name) + '" title="' + escapeAttr(s.name) + '"></button>';
  }).join('') + '</div></fieldset></div>';
  return html;
}

// Wires a panel: every change hands new options to `save`; `addShot` takes a picked file.
function bindCardOptions(root, options, save, addShot) {
  if (!root) return;
  var current = tradeShareOptions(options);
  var focusBack = function (selector) {
    setTimeout(function () {
      var el = document.querySelector(selector);
      if (el) el.focus({ preventScroll: true });
    }, 0);
  };
  root.addEventListener('change', function (event) {
    var el = event.target;
    if (el.hasAttribute('data-ts-add-shot')) {
      var file = el.files && el.files[0];
      el.value = '';
      if (file && typeof addShot === 'function') addShot(file);
      return;
    }
    if (el.hasAttribute('data-ts-shot')) {
      tradeShare.shot = el.value;
      save(Object.assign({}, current));
      focusBack('[data-ts-shot][value="' + cssEscape(el.value) + '"]');
      return;
    }
    var key = el.getAttribute('data-ts-opt');
    if (!key) return;
    var next = Object.assign({}, current);
    var selector = '[data-ts-opt="' + key + '"]';
    if (el.type === 'checkbox') {
      next[key] = el.checked;
    } else {
      next[key] = el.value;
      selector += '[value="' + cssEscape(el.value) + '"]';
      if (key === 'unit') next.hideMoney = el.value !== 'money';
    }
    current = tradeShareOptions(next);
    save(current);
    focusBack(selector);
  });
  root.addEventListener('click', function (event) {
    var sw = event.target.closest('[data-ts-style]');
    if (!sw || !root.contains(sw)) return;
    current = tradeShareOptions(Object.assign({}, current, { cardStyle: sw.getAttribute('data-ts-style') }));
    save(current);
    focusBack('[data-ts-style="' + sw.getAttribute('data-ts-style') + '"]');
  });
}

// ---- The share dialog ---------------------------------------------------------------------------

function tradeShareShotId(t, o) {
  if (!o.shot) return null;
  var shots = typeof tradeShots === 'function' ? tradeShots(t.rowIndex) : [];
  if (!shots.length) return null;
  var chosen = tradeShare.shot !== null && shots.some(function (s) { return String(s.id) === String(tradeShare.shot); });
  return chosen ? String(tradeShare.shot) : String(shots[0].id);
}

function tradeShareDialog() {
  return pageDialog('trade-share', 'tsh-dialog', 'tsh-title', function (dialog) {
    dialog.addEventListener('click', function (event) {
      if (event.target === dialog) {
        dialog.close();
        return;
      }
      var el = event.target.closest('[data-ts-act]');
      if (!el || el.disabled) return;
      var act = el.getAttribute('data-ts-act');
      if (act === 'close') dialog.close();
      else if (act === 'copy') tradeShareCopy(dialog);
      else if (act === 'save') tradeShareSave(dialog, el);
      else if (act === 'showcase') tradeShareAdd(dialog, el);
      else if (act === 'view') tradeShareView(dialog);
    });
    dialog.addEventListener('close', function () {
      tradeShare.row = null;
    });
  });
}

function tradeShareStatus(text, isError) {
  var line = document.querySelector('#trade-share .tsh-status');
  if (!line) return;
  line.textContent = text || '';
  line.classList.toggle('is-error', !!isError);
}

function tradeShareCaption(data) {
  return 'Share card: ' + [data.symbol, data.side].filter(Boolean).join(' ') + ', ' + data.date + ', ' + data.result;
}

function tradeShowcaseHtml(row) {
  if (typeof addToShowcase !== 'function' || typeof scTradeCardFor !== 'function') return '';
  var card = scTradeCardFor(row);
  var text = card
    ? '<p class="tsh-sc-title">\u2713 In your Showcase</p><p class="tsh-sc-text">Your gallery of trades worth keeping. It updates with this trade.</p>' +
      '<div class="tsh-sc-actions"><button type="button" class="btn" data-ts-act="save">Save PNG</button>' +
      (typeof openShowcaseCard === 'function' ? '<button type="button" class="tsh-link" data-ts-act="view">View in Showcase</button>' : '') + '</div>'
    : '<p class="tsh-sc-title">Make it a trading card</p><p class="tsh-sc-text">Keep this card in your Showcase: your gallery of best trades and lessons.</p>' +
      '<div class="tsh-sc-actions"><button type="button" class="btn accent-btn" data-ts-act="showcase">Add to Showcase</button></div>';
  return '<section class="tsh-showcase" aria-label="Showcase"><canvas class="tsh-sc-mini" width="1080" height="10" aria-hidden="true"></canvas>' +
    '<div class="tsh-sc-body">' + text + '</div></section>';
}

function tradeShareRender(status, isError) {
  var dialog = tradeShareDialog();
  var t = findTrade(tradeShare.row);
  if (!t) {
    if (dialog.open) dialog.close();
    return;
  }
  var o = prefs.tradeShare;
  var data = tradeCardData(t, o, { execution: tradeExecution(t), shot: tradeShareShotId(t, o) });
  var old = dialog.querySelector('.tsh-canvas');
  dialog.innerHTML = '<div class="tsh-shell">' +
    '<header class="tsh-top"><div><p class="tsh-eyebrow">SHARE TRADE</p><h2 id="tsh-title">' + escapeHtml([t.symbol || 'Unknown', t.side].filter(Boolean).join(' ')) + '</h2></div>' +
      '<button type="button" class="tsh-close" data-ts-act="close" aria-label="Close share">\u00d7</button></header>' +
    '<div class="tsh-body"><div class="tsh-preview"><div class="tsh-preview-box"><canvas class="tsh-canvas" width="1080" height="10" role="img" aria-label="' +
      escapeAttr(tradeShareCaption(data)) + '"></canvas><p class="tsh-nodraw" hidden>The preview cannot be drawn in this window.</p></div></div>' +
    '<div class="tsh-side">' + cardPanelHtml(t, o) + tradeShowcaseHtml(t.rowIndex) + '</div></div>' +
    '<footer class="tsh-foot"><p class="tsh-status" role="status" aria-live="polite"></p>' +
      '<button type="button" class="btn" data-ts-act="copy">Copy image</button>' +
      '<button type="button" class="btn accent-btn" data-ts-act="save">Save PNG</button></footer></div>';
  if (old && old.height > 10) {
    var fresh = dialog.querySelector('.tsh-canvas');
    old.setAttribute('aria-label', fresh.getAttribute('aria-label'));
    fresh.replaceWith(old);
  }
  tradeShareStatus(status, isError);
  bindCardOptions(dialog.querySelector('.tsh-panel'), o, function (next) {
    if (next) prefs.tradeShare = tradeShareOptions(next);
    savePrefs();
    tradeShareRender();
  }, tradeShareAddShot);
  if (typeof fillThumbs === 'function') fillThumbs(dialog);
  tradeSharePaint();
}

// Each paint takes a number; only the newest one that gets its pictures draws.
async function tradeSharePaint() {
  var dialog = document.getElementById('trade-share');
  var t = tradeShare.row === null ? null : findTrade(tradeShare.row);
  if (!dialog || !t) return false;
  var n = ++tradeShare.paint;
  var o = prefs.tradeShare;
  var data = tradeCardData(t, o, { execution: tradeExecution(t), shot: tradeShareShotId(t, o) });
  var assets = await tradeCardAssets(data);
  if (n !== tradeShare.paint) return false;
  var canvas = dialog.querySelector('.tsh-canvas');
  if (!canvas) return false;
  var ok = drawTradeCard(canvas, data, assets);
  canvas.setAttribute('aria-label', tradeShareCaption(data));
  canvas.hidden = !ok;
  var note = dialog.querySelector('.tsh-nodraw');
  if (note) note.hidden = !!ok;
  dialog.querySelectorAll('.tsh-foot [data-ts-act]').forEach(function (b) { b.disabled = !ok; });
  dialog.__tsFile = data.file;
  var mini = dialog.querySelector('.tsh-sc-mini');
  if (ok && mini) {
    mini.width = canvas.width;
    mini.height = canvas.height;
    var mctx = cardContext(mini);
    if (mctx) mctx.drawImage(canvas, 0, 0);
  }
  return ok;
}

function openTradeShare(row) {
  var t = findTrade(row);
  if (!t) return;
  if (tradeShare.lastRow !== t.rowIndex) tradeShare.shot = null;
  tradeShare.lastRow = t.rowIndex;
  tradeShare.row = t.rowIndex;
  var dialog = tradeShareDialog();
  tradeShareRender();
  if (!dialog.open) dialog.showModal();
  var loaded = typeof loadScreenshots === 'function' ? loadScreenshots() : null;
  if (loaded && typeof loaded.then === 'function') {
    loaded.then(function () { if (tradeShare.row === t.rowIndex) tradeShareRender(); }, function () {});
  }
}

async function tradeShareCopy(dialog) {
  try {
    await copyCardImage(dialog.querySelector('.tsh-canvas'));
    tradeShareStatus('Copied. Paste it into a post or chat.');
  } catch (error) {
    tradeShareStatus(cardError(error), true);
  }
}

async function tradeShareSave(dialog, button) {
  var canvas = dialog.querySelector('.tsh-canvas');
  button.disabled = true;
  try {
    var saved = await exportCardPng(canvas.toDataURL('image/png'), dialog.__tsFile || 'Quillmark trade');
    tradeShareStatus(saved.folder + ': ' + saved.name);
  } catch (error) {
    tradeShareStatus(cardError(error), true);
  }
  button.disabled = false;
}

async function tradeShareAddShot(file) {
  var row = tradeShare.row;
  if (row === null) return;
  tradeShareStatus('Saving screenshot\u2026');
  try {
    var record = await saveScreenshotPayload(row, await prepareScreenshot(file), false);
    await refreshShots();
    if (record && record.id !== undefined) tradeShare.shot = String(record.id);
    prefs.tradeShare = tradeShareOptions(Object.assign({}, prefs.tradeShare, { shot: true }));
    savePrefs();
    if (tradeShare.row === row) tradeShareRender('Screenshot added.');
  } catch (error) {
    if (tradeShare.row === row) tradeShareStatus(cardError(error), true);
  }
}

function tradeShareView(dialog) {
  var card = scTradeCardFor(tradeShare.row);
  dialog.close();
  if (typeof switchTab === 'function') switchTab('showcase');
  if (card && typeof openShowcaseCard === 'function') openShowcaseCard(card.id);
}

async function tradeShareAdd(dialog, button) {
  var row = tradeShare.row;
  var t = findTrade(row);
  if (!t) return;
  button.disabled = true;
  var o = Object.assign({}, prefs.tradeShare, { shotId: tradeShareShotId(t, prefs.tradeShare) });
  var message = '';
  try {
    await addToShowcase(row, o, function (text) { message = text; });
  } catch (error) {
    message = cardError(error);
  }
  if (!scTradeCardFor(row)) {
    button.disabled = false;
    if (message && message !== 'Added to your Showcase.') tradeShareStatus(message, true);
    return;
  }
  tradeShareFly(dialog.querySelector('.tsh-canvas'));
  if (tradeShare.row === row) {
    tradeShareRender('Added to your Showcase.');
    var panel = dialog.querySelector('.tsh-showcase');
    if (panel) panel.classList.add('is-added');
  }
}

// The card flies to the sidebar's Showcase tab, which then glows.
function tradeShareFly(canvas) {
  if (!canvas || (typeof prefersReducedMotion === 'function' && prefersReducedMotion())) return;
  var from = canvas.getBoundingClientRect();
  if (!from.width) return;
  var ghost = document.createElement('img');
  ghost.className = 'tsh-flight';
  ghost.alt = '';
  try { ghost.src = canvas.toDataURL('image/png'); } catch (_) { return; }
  ghost.style.left = from.left + 'px';
  ghost.style.top = from.top + 'px';
  ghost.style.width = from.width + 'px';
  ghost.style.height = from.height + 'px';
  document.body.appendChild(ghost);
  var tab = document.querySelector('[data-act="nav"][data-tab="showcase"]');
  var to = tab && tab.getBoundingClientRect();
  var visible = to && to.width > 0 && to.height > 0;
  var frames = visible ? [
    { transform: 'none', opacity: 1 },
    { transform: 'translateY(-14px) scale(1.04) rotate(-2deg)', opacity: 1, offset: 0.25 },
    {
      transform: 'translate(' + (to.left + to.width / 2 - (from.left + from.width / 2)) + 'px,' + (to.top + to.height / 2 - (from.top + from.height / 2)) +
        'px) scale(0.06) rotate(-8deg)', opacity: 0.6,
    },
  ] : [{ transform: 'none', opacity: 1 }, { transform: 'translateY(-40px) scale(0.8)', opacity: 0 }];
  var run = ghost.animate(frames, { duration: 900, easing: 'cubic-bezier(.5,0,.2,1)', fill: 'forwards' });
  run.onfinish = function () {
    ghost.remove();
    if (visible) {
      tab.classList.add('tsh-tab-glow');
      setTimeout(function () { tab.classList.remove('tsh-tab-glow'); }, 700);
    }
  };
}

// ---- Entry points -------------------------------------------------------------------------------

if (typeof renderTradeDetail === 'function') {
  var tradeShareDetailBase = renderTradeDetail;
  renderTradeDetail = function (status) {
    tradeShareDetailBase.apply(this, arguments);
    var dialog = typeof tradeDetailDialog === 'function' ? tradeDetailDialog() : null;
    var shell = dialog && dialog.querySelector('.td-shell');
    if (!shell) return;
    var row = Number(shell.getAttribute('data-row'));
    var actions = shell.querySelector('.td-actions');
    if (!actions) {
      actions = document.createElement('div');
      actions.className = 'td-actions';
      shell.appendChild(actions);
    }
    if (!actions.querySelector('[data-ts-open]')) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'btn';
      b.setAttribute('data-ts-open', String(row));
      b.textContent = 'Share card';
      actions.appendChild(b);
    }
    tradeDetailShowcase(shell, row);
  };
}

// The trade detail's Showcase panel, under the trade's facts.
function tradeDetailShowcase(shell, row) {
  var html = tradeShowcaseHtml(row);
  var facts = shell.querySelector('.td-facts');
  if (!html || !facts) return;
  var wrap = document.createElement('div');
  wrap.innerHTML = html;
  var panel = wrap.firstElementChild;
  panel.classList.add('tsh-detail-showcase');
  panel.setAttribute('data-ts-detail', String(row));
  facts.after(panel);
  var t = findTrade(row);
  var o = prefs.tradeShare;
  var shots = typeof tradeShots === 'function' ? tradeShots(row) : [];
  var data = tradeCardData(t, o, { execution: tradeExecution(t), shot: o.shot && shots.length ? String(shots[0].id) : null });
  panel.__tsFile = data.file;
  tradeCardAssets(data).then(function (assets) {
    var mini = panel.querySelector('.tsh-sc-mini');
    if (mini && mini.isConnected) drawTradeCard(mini, data, assets);
  });
}

async function tradeDetailShowcaseClick(panel, el) {
  var row = Number(panel.getAttribute('data-ts-detail'));
  var act = el.getAttribute('data-ts-act');
  if (act === 'save') {
    el.disabled = true;
    try {
      var saved = await exportCardPng(panel.querySelector('.tsh-sc-mini').toDataURL('image/png'), panel.__tsFile);
      if (typeof shotStatus === 'function') shotStatus(saved.folder + ': ' + saved.name);
    } catch (error) {
      if (typeof shotStatus === 'function') shotStatus(cardError(error));
    }
    el.disabled = false;
  } else if (act === 'view') {
    var card = scTradeCardFor(row);
    var dialog = typeof tradeDetailDialog === 'function' ? tradeDetailDialog() : null;
    if (dialog && dialog.open) dialog.close();
    if (typeof switchTab === 'function') switchTab('showcase');
    if (card && typeof openShowcaseCard === 'function') openShowcaseCard(card.id);
  } else if (act === 'showcase') {
    el.disabled = true;
    var message = '';
    await addToShowcase(row, Object.assign({}, prefs.tradeShare), function (text) { message = text; });
    if (!scTradeCardFor(row)) {
      el.disabled = false;
      if (message && typeof shotStatus === 'function') shotStatus(message);
      return;
    }
    tradeShareFly(panel.querySelector('.tsh-sc-mini'));
    if (typeof renderTradeDetail === 'function') renderTradeDetail('Added to your Showcase.');
  }
}

if (typeof renderCard === 'function') {
  var tradeShareCardBase = renderCard;
  renderCard = function (status) {
    tradeShareCardBase.apply(this, arguments);
    if (typeof status !== 'string' || status.indexOf('Saved') !== 0) return;
    var row = typeof jc === 'object' && jc ? jc.shareRow : null;
    var t = row === null || row === undefined ? null : findTrade(row);
    var line = typeof journalDialog === 'function' && journalDialog() ? journalDialog().querySelector('.jc-status') : null;
    if (!t || !line || line.parentNode.querySelector('[data-ts-open]')) return;
    var link = document.createElement('button');
    link.type = 'button';
    link.className = 'tsh-link tsh-journal-share';
    link.setAttribute('data-ts-open', String(t.rowIndex));
    link.textContent = 'Share ' + (t.symbol || 'this trade') + ' as an image';
    line.after(link);
  };
}

// ---- The trade menu -----------------------------------------------------------------------------

var tradeMenuState = { el: null, button: null };

function tradeMenuButton(row) {
  return '<button type="button" class="tsh-more" data-ts-menu="' + escapeAttr(String(row)) + '" aria-label="More actions" aria-haspopup="menu">\u22ef</button>';
}

function closeTradeMenu(focusBack) {
  var menu = tradeMenuState.el;
  var button = tradeMenuState.button;
  tradeMenuState.el = null;
  tradeMenuState.button = null;
  if (menu) menu.remove();
  if (button) button.setAttribute('aria-expanded', 'false');
  if (focusBack && button && button.isConnected) button.focus({ preventScroll: true });
}

function openTradeMenu(row, button, x, y) {
  var t = findTrade(row);
  if (!t) return;
  closeTradeMenu(false);
  var journal = typeof needsJournal === 'function' && needsJournal(t);
  var menu = document.createElement('div');
  menu.className = 'tsh-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', 'Actions for ' + (t.symbol || 'trade'));
  menu.innerHTML = [['open', 'Open trade'], ['share', 'Share trade\u2026'], ['journal', journal ? 'Journal this trade' : 'Edit journal']]
    .map(function (it) {
      return '<button type="button" role="menuitem" tabindex="-1" data-ts-item="' + it[0] + '">' + escapeHtml(it[1]) + '</button>';
    }).join('');
  menu.setAttribute('data-row', String(t.rowIndex));
  document.body.appendChild(menu);
  tradeMenuState.el = menu;
  tradeMenuState.button = button || null;
  if (button) button.setAttribute('aria-expanded', 'true');
  var box = menu.getBoundingClientRect();
  var left;
  var top;
  if (button && x === undefined) {
    var b = button.getBoundingClientRect();
    left = b.right - box.width;
    top = b.bottom + 4;
  } else {
    left = x;
    top = y;
  }
  left = Math.max(8, Math.min(left, window.innerWidth - box.width - 8));
  top = Math.max(8, Math.min(top, window.innerHeight - box.height - 8));
  menu.style.left = Math.round(left) + 'px';
  menu.style.top = Math.round(top) + 'px';
  var first = menu.querySelector('[role="menuitem"]');
  if (first) first.focus({ preventScroll: true });
  menu.addEventListener('keydown', function (event) {
    var items = Array.prototype.slice.call(menu.querySelectorAll('[role="menuitem"]'));
    var at = items.indexOf(document.activeElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      var next = (at + (event.key === 'ArrowDown' ? 1 : -1) + items.length) % items.length;
      items[next].focus();
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      items[event.key === 'Home' ? 0 : items.length - 1].focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeTradeMenu(true);
    } else if (event.key === 'Tab') {
      closeTradeMenu(false);
    }
  });
  menu.addEventListener('click', function (event) {
    var item = event.target.closest('[data-ts-item]');
    if (!item) return;
    var row = Number(menu.getAttribute('data-row'));
    closeTradeMenu(false);
    runTradeMenu(item.getAttribute('data-ts-item'), row);
  });
}

function runTradeMenu(action, row) {
  if (action === 'open' && typeof openTradeDetail === 'function') openTradeDetail(row);
  else if (action === 'share') openTradeShare(row);
  else if (action === 'journal' && typeof openJournalCard === 'function') openJournalCard(row);
}

document.addEventListener('click', function (event) {
  var open = event.target.closest && event.target.closest('[data-ts-open]');
  if (open) {
    openTradeShare(Number(open.getAttribute('data-ts-open')));
    return;
  }
  var sc = event.target.closest && event.target.closest('[data-ts-detail] [data-ts-act]');
  if (sc && !sc.disabled) {
    event.stopPropagation();
    tradeDetailShowcaseClick(sc.closest('[data-ts-detail]'), sc);
    return;
  }
  var more = event.target.closest && event.target.closest('[data-ts-menu]');
  if (!more) return;
  event.preventDefault();
  event.stopPropagation();
  if (tradeMenuState.el) {
    closeTradeMenu(false);
    return;
  }
  openTradeMenu(Number(more.getAttribute('data-ts-menu')), more);
}, true);

document.addEventListener('pointerdown', function (event) {
  if (tradeMenuState.el && !tradeMenuState.el.contains(event.target) && !(event.target.closest && event.target.closest('[data-ts-menu]'))) {
    closeTradeMenu(false);
  }
}, true);

document.addEventListener('contextmenu', function (event) {
  if (typeof state !== 'object' || !state || state.tab !== 'trades') return;
  var host = event.target.closest && event.target.closest('.tp-card[data-row], .tp-row[data-row], tr[data-row]');
  if (!host || !host.closest('#app')) return;
  var row = Number(host.getAttribute('data-row'));
  if (!findTrade(row)) return;
  event.preventDefault();
  openTradeMenu(row, host.querySelector('[data-ts-menu]'), event.clientX, event.clientY);
});
