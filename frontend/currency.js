/*
 * currency.js: amounts shown in the currency of the account being viewed. Nothing is ever
 * converted: a view that spans accounts in different currencies shows plain numbers and says so.
 * Every figure comes from the backend; these functions only present it.
 */
var COMMON_CURRENCIES = ['USD', 'EUR', 'GBP', 'CHF', 'JPY', 'AUD', 'CAD'];

var knownCurrencyCodes = null;

function isKnownCurrency(code) {
  if (typeof code !== 'string' || !/^[A-Za-z]{3}$/.test(code)) return false;
  if (!knownCurrencyCodes) {
    try {
      knownCurrencyCodes = new Set(Intl.supportedValuesOf('currency'));
    } catch (_) {
      knownCurrencyCodes = new Set(COMMON_CURRENCIES);
    }
  }
  return knownCurrencyCodes.has(code.toUpperCase());
}

// The device preferences: the dashboard's own object once it has loaded, else what is stored.
function currencyPrefs() {
  if (typeof prefs === 'object' && prefs) return prefs;
  try {
    var stored = JSON.parse(window.localStorage.getItem('quillmark.dashboard.v1') || '{}');
    return stored && typeof stored === 'object' ? stored : {};
  } catch (_) {
    return {};
  }
}

function pageState() {
  return typeof state === 'object' && state ? state : null;
}

function knownAccounts() {
  var s = pageState();
  if (!s) return [];
  if (s.full && Array.isArray(s.full.accounts)) return s.full.accounts;
  if (s.data && Array.isArray(s.data.accounts)) return s.data.accounts;
  return [];
}

function accountCurrency(id) {
  var accounts = knownAccounts();
  for (var i = 0; i < accounts.length; i++) {
    var a = accounts[i];
    if (a && a.id === id) return a.currency || 'USD';
  }
  return 'USD';
}

function currencyAccount() {
  var p = currencyPrefs();
  var account = typeof p.account === 'string' && p.account ? p.account : 'all';
  if (account !== 'all') return account;
  var s = pageState();
  if (s && s.tab === 'trades' && p.tradesView && typeof p.tradesView.account === 'string' && p.tradesView.account) {
    return p.tradesView.account;
  }
  return 'all';
}

function viewCurrencies(account) {
  if (account === undefined) account = currencyAccount();
  if (account !== 'all') return [accountCurrency(account)];
  var accounts = knownAccounts().filter(function (a) { return a && typeof a === 'object'; });
  var traded = accounts.filter(function (a) { return Number(a.tradeCount) > 0; });
  var source = traded.length ? traded : accounts;
  var seen = [];
  source.forEach(function (a) {
    var code = a.currency || 'USD';
    if (seen.indexOf(code) === -1) seen.push(code);
  });
  return seen;
}

function displayCurrency(account) {
  var list = viewCurrencies(account);
  if (!list.length) return 'USD';
  return list.length === 1 ? list[0] : null;
}

function mixedCurrencies() {
  return viewCurrencies().length > 1;
}

var moneyFormatCache = new Map();

function moneyFormatter(currency, digits) {
  var known = isKnownCurrency(currency);
  var key = (known ? currency.toUpperCase() : '') + '|' + digits;
  var formatter = moneyFormatCache.get(key);
  if (!formatter) {
    var options = { minimumFractionDigits: digits, maximumFractionDigits: digits };
    if (known) {
      options.style = 'currency';
      options.currency = currency.toUpperCase();
    }
    formatter = new Intl.NumberFormat('en-US', options);
    moneyFormatCache.set(key, formatter);
  }
  return formatter;
}

function moneyNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

function formatMoney(amount, options) {
  var o = options || {};
  var n = moneyNumber(amount);
  if (!isFinite(n)) n = 0;
  var digits = Number.isInteger(o.digits) ? Math.min(Math.max(o.digits, 0), 20) : 2;
  var currency = o.currency === undefined ? displayCurrency() : o.currency;
  var zero = Math.round(Math.abs(n) * Math.pow(10, digits)) === 0;
  var sign = zero ? '' : n < 0 ? '-' : o.sign ? '+' : '';
  return sign + moneyFormatter(currency, digits).format(zero ? 0 : Math.abs(n));
}

// Whole cents, halves away from zero, the way the backend compares money.
function signedCents(value) {
  if (value === null || value === undefined || value === '') return 0;
  var n = typeof value === 'number' ? value : Number(String(value).replace(/,/g, ''));
  if (!isFinite(n)) return 0;
  var cents = Math.round(Math.abs(n) * 100);
  return n < 0 ? -cents : cents;
}

function pnlTone(value, positive, negative) {
  var cents = signedCents(value);
  if (cents > 0) return positive === undefined ? 'positive' : positive;
  if (cents < 0) return negative === undefined ? 'negative' : negative;
  return '';
}

function outcomeTone(outcome, positive, negative) {
  if (outcome === 'win') return positive === undefined ? 'positive' : positive;
  if (outcome === 'loss') return negative === undefined ? 'negative' : negative;
  return '';
}

function breakevenBadge(outcome) {
  return outcome === 'breakeven' ? '<span class="be-badge" title="Breakeven">BE</span>' : '';
}

function fmtWinRate(value, digits) {
  if (typeof value !== 'number' || !isFinite(value)) return '—';
  return value.toFixed(digits === undefined ? 1 : digits) + '%';
}

function pnlSign(value) {
  var cents = signedCents(value);
  return cents > 0 ? '+' : cents < 0 ? '-' : '';
}

function currencySymbol(currency) {
  if (currency === undefined) currency = displayCurrency();
  if (currency === null || currency === '') return '';
  if (!isKnownCurrency(currency)) return String(currency);
  var parts = moneyFormatter(currency, 0).formatToParts(0);
  for (var i = 0; i < parts.length; i++) {
    if (parts[i].type === 'currency') return parts[i].value;
  }
  return String(currency);
}

function moneyPrefix(currency) {
  var symbol = currencySymbol(currency);
  return /^[A-Za-z]+$/.test(symbol) ? symbol + ' ' : symbol;
}

var MONEY_TEXT = /^[+-]?(?:\d{1,3}(?:,\d{3})+|\d+)?(?:\.\d+)?$/;

function moneyText(value, missing) {
  if (missing === undefined) missing = '--';
  if (typeof value === 'number' && isFinite(value)) return formatMoney(value);
  if (typeof value === 'string') {
    var text = value.trim();
    if (/\d/.test(text) && MONEY_TEXT.test(text)) return formatMoney(Number(text.replace(/,/g, '')));
  }
  return moneyPrefix() + missing;
}

// Backend texts name amounts in dollars ("-$1,200 below your limit"); show them in the view's
// currency with as many decimals as were written.
var DOLLAR_AMOUNT = /([+-])?\$(\d{1,3}(?:,\d{3})+|\d+)(?:\.(\d+))?/g;

function localizeMoneyText(text) {
  if (text === null || text === undefined) return '';
  return String(text).replace(DOLLAR_AMOUNT, function (_, sign, whole, fraction) {
    var amount = Number(whole.replace(/,/g, '') + (fraction ? '.' + fraction : ''));
    return formatMoney(sign === '-' ? -amount : amount, {
      sign: sign === '+',
      digits: fraction ? fraction.length : 0,
    });
  });
}

function currencyNoticeHtml() {
  var list = viewCurrencies();
  if (list.length < 2) return '';
  return '<span class="currency-notice" role="note" title="' + desktop.escape(list.join(', ')) + '">' +
    '<svg class="currency-notice-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">' +
    '<circle cx="8" cy="8" r="6.5" fill="none" stroke="currentColor" stroke-width="1.4"/>' +
    '<path d="M8 7.2v4" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>' +
    '<circle cx="8" cy="4.9" r="0.9" fill="currentColor"/></svg>' +
    '<span>' + desktop.escape("Accounts use different currencies; totals aren't converted.") + '</span></span>';
}
