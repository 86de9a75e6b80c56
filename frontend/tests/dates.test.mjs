import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadPage } from './page-env.mjs';

const probe = path.join(path.dirname(fileURLToPath(import.meta.url)), 'date-probe.mjs');

// Far east and far west of UTC: a calendar day read as midnight UTC would land on the wrong day
// in one of them.
const ZONES = ['Pacific/Kiritimati', 'Pacific/Pago_Pago'];

// [language, value, style, expected]; expected is a RegExp (the locale data decides commas and
// the word "at"), a string, or an object keyed by zone for values that are real instants.
const CASES = [
  ['en-GB', '2026-08-24', 'short', /^24 Aug$/],
  ['en-GB', '2026-08-24', 'shortYear', /^24 Aug 2026$/],
  ['en-GB', '2026-08-24', undefined, /^24 August 2026$/],
  ['en-GB', '2026-08-24', 'long', /^24 August 2026$/],
  ['en-GB', '2026-08-24', 'longNoYear', /^24 August$/],
  ['en-GB', '2026-08-24', 'full', /^Monday,? 24 August 2026$/],
  ['en-GB', '2026-08-24', 'fullNoYear', /^Monday,? 24 August$/],
  ['en-GB', '2026-08-24', 'weekdayShort', /^Mon,? 24 Aug$/],
  ['en-GB', '2026-08-24', 'weekdayShortYear', /^Mon,? 24 Aug 2026$/],
  ['en-GB', '2026-08-24', 'weekdayLongShort', /^Monday,? 24 Aug$/],
  ['en-GB', '2026-08-24', 'weekday', /^Monday$/],
  ['en-GB', '2026-08-24', 'month', /^August$/],
  ['en-GB', '2026-08', 'monthYear', /^August 2026$/],
  ['en-GB', '2026-08-24', 'monthShortYear', /^Aug 2026$/],
  ['en-GB', '2026-08-24', 'no-such-style', /^24 August 2026$/],
  ['en-GB', '2026-08-24', { month: 'long', day: 'numeric' }, /^24 August$/],
  // The first of a month never slips back to the last day of the one before.
  ['en-GB', '2026-08-01', 'long', /^1 August 2026$/],
  ['en-GB', '2026-08-01 09:15', 'long', /^1 August 2026$/],
  ['en-GB', '2026-08-01T00:30:00Z', 'long', /^1 August 2026$/],
  // With a time style the "T" text is an instant, shown in the computer's zone.
  ['en-GB', '2026-08-01T00:30:00Z', 'dateTime', {
    'Pacific/Kiritimati': /^1 August 2026(,| at) 14:30$/,
    'Pacific/Pago_Pago': /^31 July 2026(,| at) 13:30$/,
  }],
  ['en-GB', '2026-08-01T00:30:00Z', { hour: 'numeric', minute: '2-digit' }, {
    'Pacific/Kiritimati': /^14:30$/,
    'Pacific/Pago_Pago': /^13:30$/,
  }],
  ['en-GB', 'local:2026, 7, 24, 10, 30', 'dateTime', /^24 August 2026(,| at) 10:30$/],
  ['en-GB', 1787572800000, 'long', { // 2026-08-24T12:00:00Z
    'Pacific/Kiritimati': /^25 August 2026$/,
    'Pacific/Pago_Pago': /^24 August 2026$/,
  }],
  // Month first for the regions that write it so; still English.
  ['en-US', '2026-08-24', 'long', /^August 24, 2026$/],
  ['en-US', '2026-08-24', 'short', /^Aug 24$/],
  ['en-US', '2026-08-01', 'full', /^Saturday, August 1, 2026$/],
  ['es-US', '2026-08-24', 'long', /^August 24, 2026$/],
  ['de-DE', '2026-08-24', 'long', /^24 August 2026$/],
  // Text that is no date comes back unchanged; nothing gives nothing.
  ['en-GB', 'soon', 'long', 'soon'],
  ['en-GB', '2026-02-30', 'long', '2026-02-30'],
  ['en-GB', '2026-13', 'monthYear', '2026-13'],
  ['en-GB', '', 'long', ''],
  ['en-GB', null, 'long', ''],
];

for (const zone of ZONES) {
  test(`formatDate styles and calendar days in TZ=${zone}`, () => {
    const input = CASES.map(([language, value, style]) => [language, value, style]);
    const out = JSON.parse(execFileSync(process.execPath, [probe, JSON.stringify(input)], {
      env: { ...process.env, TZ: zone },
      encoding: 'utf8',
    }));
    CASES.forEach(([language, value, style, expected], i) => {
      const want = expected instanceof RegExp || typeof expected === 'string' ? expected : expected[zone];
      const label = `${language} ${JSON.stringify(value)} ${JSON.stringify(style)}`;
      // ICU may put a narrow no-break space before AM/PM or in times; compare on plain spaces.
      const got = out[i].replace(/[\u202f\u00a0]/g, ' ');
      if (want instanceof RegExp) assert.match(got, want, label);
      else assert.equal(got, want, label);
    });
  });
}

test('dateLocale follows the region of the browser language only', () => {
  const table = [
    ['en', 'en-GB'], ['de', 'en-GB'], ['en-GB', 'en-GB'], ['fr-FR', 'en-GB'], ['', 'en-GB'],
    ['en-US', 'en-US'], ['es-US', 'en-US'], ['en-CA', 'en-US'], ['fr-CA', 'en-US'], ['fil-PH', 'en-US'],
    ['zh-Hant-US', 'en-US'], ['zh-Hant-TW', 'en-GB'], ['en_US', 'en-US'], ['en-us', 'en-US'],
    ['en-USA', 'en-GB'], ['e-US', 'en-GB'],
  ];
  for (const [language, want] of table) {
    const page = loadPage(['dates.js'], { language });
    assert.equal(page.call('dateLocale'), want, language);
  }
});
