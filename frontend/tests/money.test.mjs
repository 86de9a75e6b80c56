import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const NBSP = '\u00a0';

// A page with desktop.js and currency.js, the given accounts in the drawn snapshot and the given
// device preferences in storage.
function moneyPage(accounts, prefs = {}, tab = 'overview') {
  const page = loadPage(['desktop.js', 'currency.js'], {
    storage: { 'quillmark.dashboard.v1': JSON.stringify(prefs) },
  });
  page.run(`var state = { tab: ${JSON.stringify(tab)}, data: { accounts: ${JSON.stringify(accounts)} } };`);
  return page;
}

const plain = (value) => JSON.parse(JSON.stringify(value));

const USD = { id: 'a', currency: 'USD', tradeCount: 3 };
const EUR = { id: 'b', currency: 'EUR', tradeCount: 1 };
const CHF = { id: 'c', currency: 'CHF', tradeCount: 2 };

test('formatMoney: signs, zero, digits and explicit currencies in a USD view', () => {
  const page = moneyPage([USD]);
  const table = [
    [[1234.5], '$1,234.50'],
    [[-1234.56], '-$1,234.56'],
    [[5, { sign: true }], '+$5.00'],
    [[-5, { sign: true }], '-$5.00'],
    [[-0.004], '$0.00'],
    [[-0.004, { sign: true }], '$0.00'],
    [[0.004, { sign: true }], '$0.00'],
    [[0, { sign: true }], '$0.00'],
    [[-0.4, { digits: 0 }], '$0'],
    [[0.006, { sign: true }], '+$0.01'],
    [[1234.5, { digits: 0 }], '$1,235'],
    [[1234.5678, { digits: 3 }], '$1,234.568'],
    [['not a number'], '$0.00'],
    [[undefined], '$0.00'],
    [[NaN, { sign: true }], '$0.00'],
    [[1234.5, { currency: null }], '1,234.50'],
    [[-1234.5, { currency: null }], '-1,234.50'],
    [[1234.5, { currency: 'EUR' }], '€1,234.50'],
    [[-50, { currency: 'CHF' }], `-CHF${NBSP}50.00`],
    [[1000, { currency: 'JPY', digits: 0 }], '¥1,000'],
    [[10, { currency: 'QQQ' }], '10.00'],
  ];
  for (const [args, want] of table) {
    assert.equal(page.call('formatMoney', ...args), want, JSON.stringify(args));
  }
});

test('the view currency follows the selected account, the Trades filter and the traded accounts', () => {
  const cases = [
    // accounts, prefs, tab, view currencies, display currency, 1234.5 formatted
    [[USD, EUR], { account: 'b' }, 'overview', ['EUR'], 'EUR', '€1,234.50'],
    [[USD, EUR], { account: 'zzz' }, 'overview', ['USD'], 'USD', '$1,234.50'],
    [[USD, EUR], {}, 'overview', ['USD', 'EUR'], null, '1,234.50'],
    [[USD, { ...EUR, tradeCount: 0 }], {}, 'overview', ['USD'], 'USD', '$1,234.50'],
    [[{ ...USD, tradeCount: 0 }, { ...EUR, tradeCount: 0 }], {}, 'overview', ['USD', 'EUR'], null, '1,234.50'],
    [[{ id: 'x', tradeCount: 4 }, USD], {}, 'overview', ['USD'], 'USD', '$1,234.50'],
    [[], {}, 'overview', [], 'USD', '$1,234.50'],
    [[USD, EUR], { account: 'all', tradesView: { account: 'b' } }, 'trades', ['EUR'], 'EUR', '€1,234.50'],
    [[USD, EUR], { account: 'all', tradesView: { account: 'b' } }, 'overview', ['USD', 'EUR'], null, '1,234.50'],
    [[USD, EUR], { account: 'a', tradesView: { account: 'b' } }, 'trades', ['USD'], 'USD', '$1,234.50'],
  ];
  for (const [accounts, prefs, tab, currencies, display, text] of cases) {
    const page = moneyPage(accounts, prefs, tab);
    const label = JSON.stringify({ accounts, prefs, tab });
    assert.deepEqual(plain(page.call('viewCurrencies')), currencies, label);
    assert.equal(page.call('displayCurrency'), display, label);
    assert.equal(page.call('formatMoney', 1234.5), text, label);
    assert.equal(page.call('mixedCurrencies'), currencies.length > 1, label);
  }
});

test('the account snapshot wins over the drawn snapshot for the account list', () => {
  const page = moneyPage([USD]);
  page.run(`state.full = { accounts: [${JSON.stringify(EUR)}] };`);
  assert.equal(page.call('accountCurrency', 'b'), 'EUR');
  assert.equal(page.call('accountCurrency', 'a'), 'USD'); // unknown there: USD
  assert.equal(page.call('formatMoney', 2), '€2.00');
});

test('mixed-currency notice names the currencies and escapes them', () => {
  const page = moneyPage([USD, { id: 'q', currency: '"><b>', tradeCount: 1 }]);
  const html = page.call('currencyNoticeHtml');
  assert.match(html, /class="currency-notice" role="note" title="USD, &quot;&gt;&lt;b&gt;"/);
  assert.match(html, /Accounts use different currencies; totals aren&#39;t converted\./);
  assert.equal(moneyPage([USD]).call('currencyNoticeHtml'), '');
});

test('symbols, prefixes and money texts', () => {
  const usd = moneyPage([USD]);
  assert.equal(usd.call('currencySymbol'), '$');
  assert.equal(usd.call('currencySymbol', 'EUR'), '€');
  assert.equal(usd.call('currencySymbol', 'CHF'), 'CHF');
  assert.equal(usd.call('currencySymbol', 'QQQ'), 'QQQ');
  assert.equal(usd.call('currencySymbol', null), '');
  assert.equal(usd.call('moneyPrefix', 'CHF'), 'CHF ');
  assert.equal(usd.call('moneyPrefix', 'USD'), '$');
  assert.equal(usd.call('moneyText', 1234.5), '$1,234.50');
  assert.equal(usd.call('moneyText', '-1,234.5'), '-$1,234.50');
  assert.equal(usd.call('moneyText', null), '$--');
  assert.equal(usd.call('moneyText', 'n/a', '—'), '$—');
  const chf = moneyPage([CHF]);
  assert.equal(chf.call('moneyText', undefined), 'CHF --');
  const mixed = moneyPage([USD, EUR]);
  assert.equal(mixed.call('currencySymbol'), '');
  assert.equal(mixed.call('moneyText', null), '--');
});

test('localizeMoneyText rewrites dollar amounts in the view currency, keeping written decimals', () => {
  const eur = moneyPage([EUR]);
  assert.equal(eur.call('localizeMoneyText', 'You are -$1,200 below your limit'), 'You are -€1,200 below your limit');
  assert.equal(eur.call('localizeMoneyText', 'Fees of $3.50 and +$5 today'), 'Fees of €3.50 and +€5 today');
  assert.equal(eur.call('localizeMoneyText', 'No amounts here'), 'No amounts here');
  const usd = moneyPage([USD]);
  assert.equal(usd.call('localizeMoneyText', 'Lost $1,234.567'), 'Lost $1,234.567');
  const mixed = moneyPage([USD, EUR]);
  assert.equal(mixed.call('localizeMoneyText', 'Saved $40.00'), 'Saved 40.00');
});

test('tones, signs, badges and win rates', () => {
  const page = moneyPage([USD]);
  const tones = [
    [12, 'positive'], ['-1,234.5', 'negative'], [0.004, ''], [-0.004, ''], [-0.005, 'negative'],
    ['', ''], [null, ''], [undefined, ''], ['abc', ''], [0, ''],
  ];
  for (const [value, want] of tones) assert.equal(page.call('pnlTone', value), want, String(value));
  assert.equal(page.call('pnlTone', 3, 'up', 'down'), 'up');
  assert.equal(page.call('pnlTone', -3, 'up', 'down'), 'down');

  assert.equal(page.call('outcomeTone', 'win'), 'positive');
  assert.equal(page.call('outcomeTone', 'loss'), 'negative');
  assert.equal(page.call('outcomeTone', 'breakeven'), '');
  assert.equal(page.call('outcomeTone', 'Win'), '');
  assert.equal(page.call('outcomeTone', 'loss', 'g', 'r'), 'r');

  assert.equal(page.call('breakevenBadge', 'breakeven'), '<span class="be-badge" title="Breakeven">BE</span>');
  assert.equal(page.call('breakevenBadge', 'win'), '');

  assert.equal(page.call('pnlSign', 4), '+');
  assert.equal(page.call('pnlSign', -4), '-');
  assert.equal(page.call('pnlSign', 0), '');

  const rates = [[[null], '—'], [[54.54], '54.5%'], [[54.54, 0], '55%'], [[100], '100.0%'],
    [[NaN], '—'], [[Infinity], '—'], [['54'], '—'], [[0, 2], '0.00%']];
  for (const [args, want] of rates) assert.equal(page.call('fmtWinRate', ...args), want, JSON.stringify(args));
});
