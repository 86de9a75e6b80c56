// The Achievements and Getting started pages' plain figures without a browser: the weeks of the
// activity strip that fit, the days it shows, the shades by quartile, the six-month summary, the
// order of recent unlocks and of Next up, the detail track's fill, the XP scene's lines, and the
// getting-started steps with the XP left to earn.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './page-env.mjs';

const SCRIPTS = ['desktop.js', 'dates.js', 'currency.js', 'journal-quiz.js', 'app.js', 'dashboard.js',
  'dashboard-filters.js', 'trades.js', 'journal-card.js', 'trades-page.js', 'showcase.js', 'achievements.js',
  'getting-started.js'];

const plain = (value) => JSON.parse(JSON.stringify(value));

function page() {
  return loadPage(SCRIPTS, { bridge: { invoke: () => new Promise(() => {}) } });
}

// `n` days ending on `last` (YYYY-MM-DD), each with the XP `xpOf(date, index)`.
function days(last, n, xpOf = () => 0) {
  const end = new Date(`${last}T00:00:00Z`);
  const out = [];
  for (let k = n - 1; k >= 0; k--) {
    const d = new Date(end.getTime() - k * 86400000).toISOString().slice(0, 10);
    out.push({ date: d, xp: xpOf(d, n - 1 - k) });
  }
  return out;
}

const tier = (id, t, target, unlocked = null) => ({ id: `${id}-${t}`, tier: t, target, unlocked, xp: { bronze: 25, silver: 75, gold: 150 }[t] });
const habit = (id, group, current, targets, won = []) => ({
  id, group, title: id, hint: '', sources: [],
  tiers: ['bronze', 'silver', 'gold'].map((t, i) => tier(id, t, targets[i], won[i] || null)),
  tier: won.length ? ['bronze', 'silver', 'gold'][won.length - 1] : null,
  unlocked: won.length ? won[won.length - 1] : null,
  progress: { current, target: targets[Math.min(won.length, 2)] },
});
const single = (id, group, current, target, unlocked = null) => ({
  id, group, title: id, hint: '', tiers: [], tier: null, unlocked, reward: group === 'start' ? 20 : 50, sources: [],
  progress: { current, target },
});

test('the strip fits 13 px weeks into its width between 26 and 52, and shows whole weeks from a Monday', () => {
  const p = page();
  for (const [width, weeks] of [[400, 26], [600, 35], [1000, 52], [30, 26], [5000, 52]]) {
    assert.equal(p.call('achWeeksThatFit', width), weeks, `width ${width}`);
  }
  // 2024-03-13 is a Wednesday: 51 whole weeks and Monday to Wednesday.
  const year = days('2024-03-13', 364);
  assert.equal(p.run(`achShownDays(${JSON.stringify(year)}, 52).length`), 360);
  assert.equal(p.run(`achShownDays(${JSON.stringify(year)}, 52)[0].date`), '2023-03-20');
  // A list shorter than the weeks chosen shows all of it.
  const short = days('2024-03-17', 10);
  assert.equal(p.run(`achShownDays(${JSON.stringify(short)}, 26).length`), 10);
  assert.equal(p.run(`achWeekday(${JSON.stringify(short[0].date)})`), 4);
});

test('shades follow the trader\'s own quartiles of the days with XP', () => {
  const p = page();
  const shades = (xps) => plain(p.call('achShades', xps));
  assert.deepEqual(shades([5, 10, 10, 20, 50]), [1, 3, 3, 4, 4]);
  assert.deepEqual(shades([0, 0, 7, 0]), [0, 0, 4, 0]);
  assert.deepEqual(shades([1, 2, 3, 4, 0]), [1, 2, 3, 4, 0]);
  assert.deepEqual(shades([]), []);
});

test('the six-month summary counts the last 182 days and names the busiest weekday', () => {
  const p = page();
  // 2024-06-30 is a Sunday; 26 Tuesdays of 40 XP and 26 Fridays of 7 XP, plus 72 XP on one
  // Monday: 1040 + 182 + 12 = 1,234.
  let monday = false;
  const list = days('2024-06-30', 200, (d, i) => {
    if (i < 18) return 500; // older than six months
    const wd = p.call('achWeekday', d);
    if (wd === 1) return 40;
    if (wd === 4) return 7;
    if (wd === 0 && !monday) { monday = true; return 12; }
    return 0;
  });
  assert.equal(p.call('achActivitySummary', list), 'XP in the last 6 months: 1,234 · Most active: Tuesdays');
  assert.equal(p.call('achActivitySummary', days('2024-06-30', 182)), 'XP in the last 6 months: 0');
  // Ties go to the earliest weekday of the week.
  const tie = days('2024-06-30', 7, (d) => (['2024-06-26', '2024-06-25'].includes(d) ? 5 : 0));
  assert.equal(p.call('achActivitySummary', tie), 'XP in the last 6 months: 10 · Most active: Tuesdays');
});

test('recent unlocks run newest first, then by unlock id; Next up leaves the first steps out', () => {
  const p = page();
  const badges = [
    habit('streak', 'journal', 40, [10, 30, 100], ['2024-03-01', '2024-03-05']),
    single('comeback', 'trades', 1, 1, '2024-03-05'),
    single('lesson-learned', 'collector', 4, 5),
    single('first-import', 'start', 1, 1, '2024-03-06'),
    habit('journaler', 'journal', 20, [25, 100, 500]),
    habit('clean-execution', 'trades', 5, [25, 100, 250]),
    single('day-one', 'start', 0, 1),
  ];
  p.run(`var badges = ${JSON.stringify(badges)};`);
  assert.deepEqual(plain(p.run('achUnlocks(badges).map((u) => [u.id, u.date, u.xp])')), [
    ['first-import', '2024-03-06', 20], ['comeback', '2024-03-05', 50], ['streak-silver', '2024-03-05', 75],
    ['streak-bronze', '2024-03-01', 25],
  ]);
  // Lesson Learned 4/5 and Journaler 20/25 tie at 0.8: the larger target goes first. The
  // unopened first step (day-one, 0/1) never shows.
  assert.deepEqual(plain(p.run('achNextUpList(badges).map((b) => b.id)')), ['journaler', 'lesson-learned', 'streak']);
  assert.deepEqual(plain(p.run('achMedalCount(badges)')), [4, 13]);
});

test('the detail track fills a third per tier from the previous target', () => {
  const p = page();
  const fill = (b) => p.call('achTrackFill', b);
  assert.equal(fill(habit('journaler', 'journal', 0, [25, 100, 500])), 0);
  assert.equal(fill(habit('journaler', 'journal', 25, [25, 100, 500], ['2024-01-01'])), 1 / 3);
  assert.ok(Math.abs(fill(habit('journaler', 'journal', 50, [25, 100, 500], ['2024-01-01'])) - (1 + 25 / 75) / 3) < 1e-9);
  assert.equal(fill(habit('journaler', 'journal', 10, [25, 100, 500])), 0.4 / 3);
  assert.equal(fill(habit('streak', 'journal', 100, [10, 30, 100], ['a', 'b', 'c'])), 1);
  assert.equal(fill(single('comeback', 'trades', 0, 1)), 0);
});

test('tile texts and the medal actions', () => {
  const p = page();
  const text = (b) => p.call('achProgressText', b);
  assert.equal(text(habit('journaler', 'journal', 10, [25, 100, 500])), 'Bronze · 10 / 25');
  assert.equal(text(habit('streak', 'journal', 100, [10, 30, 100], ['a', 'b', 'c'])), 'Gold · complete');
  assert.equal(text(single('comeback', 'trades', 0, 1)), '0 / 1');
  const action = (b) => { const a = p.call('achAction', b); return a ? a.label : null; };
  assert.equal(action(habit('journaler', 'journal', 0, [25, 100, 500])), 'Journal a trade');
  assert.equal(action(single('comeback', 'trades', 0, 1)), null);
  assert.equal(action(habit('streak', 'journal', 100, [10, 30, 100], ['a', 'b', 'c'])), null);
  assert.equal(action(single('collector', 'collector', 3, 25)), 'Open your Showcase');
  assert.equal(action(single('first-entry', 'start', 0, 1)), 'Journal a day');
});

test('the XP scene lists trades, days, recaps, medals and bonuses in that order', () => {
  const p = page();
  const e = (kind, xp, label = '', reference = '') => ({ kind, xp, label, reference, key: `${kind}:${label}`, date: '2024-03-05' });
  const lines = (fresh) => plain(p.call('xpLines', { fresh }));
  assert.deepEqual(lines([e('day', 10), e('trade', 5), e('trade', 5)]), [['2 trades journalled', 10], ['Full day', 10]]);
  assert.deepEqual(lines([e('trade', 5), e('day', 10), e('day', 10)]), [['1 trade journalled', 5], ['2 full days', 20]]);
  assert.deepEqual(lines([
    e('bonus', 50, 'Getting started complete'), e('achievement', 25, 'Journaler Bronze', 'journaler-bronze'),
    e('recap', 30, 'Weekly recap: Week 10 · 4–10 Mar'), e('achievement', 50, 'Comeback', 'comeback'),
  ]), [['Weekly recap', 30], ['2 medals', 75], ['Getting started complete', 50]]);
  assert.deepEqual(lines([e('achievement', 25, 'Journaler Bronze', 'journaler-bronze')]), [['Journaler Bronze', 25]]);
  // Without a gain the scene is empty.
  assert.equal(p.call('xpGainHtml', { xp: { level: 1 }, before: { level: 1 }, fresh: [] }), '');
});

test('the steps follow the start medals; account setup shows only while open and earns nothing', () => {
  const p = page();
  const start = ['first-import', 'make-it-yours', 'first-strategy', 'goal-setter', 'mistake-tags', 'first-entry', 'day-one', 'first-card']
    .map((id) => single(id, 'start', 0, 1, id === 'first-import' ? '2024-03-01' : null));
  p.run(`var start = ${JSON.stringify(start)};`);
  const steps = (profile) => plain(p.run(`gsStepsFrom(start, ${JSON.stringify(profile)})`));
  const skipped = steps({ status: 'skipped' });
  assert.equal(skipped.length, 9);
  assert.deepEqual([skipped[0].id, skipped[0].done, skipped[1].done, skipped[2].done], ['account-setup', false, '2024-03-01', false]);
  assert.equal(p.run(`gsXpLeft(gsStepsFrom(start, { status: 'skipped' }))`), 7 * 20 + 50);
  for (const profile of [{ status: 'skipped', setup: 'done' }, { status: 'done' }, {}]) {
    assert.equal(steps(profile)[0].id, 'first-import', JSON.stringify(profile));
    assert.equal(steps(profile).length, 8);
  }
  const none = start.map((b) => ({ ...b, unlocked: null }));
  assert.equal(p.run(`gsXpLeft(gsStepsFrom(${JSON.stringify(none)}, { status: 'skipped' }))`), 210);
  const all = start.map((b) => ({ ...b, unlocked: '2024-03-02' }));
  assert.equal(p.run(`gsXpLeft(gsStepsFrom(${JSON.stringify(all)}, {}))`), 0);
  // Skip moves to the open step after the shown one, round to the first.
  p.run(`var open = gsStepsFrom(start, { status: 'skipped' });`);
  assert.equal(p.run(`gsStepAfter(open, 'account-setup').id`), 'make-it-yours');
  assert.equal(p.run(`gsStepAfter(open, 'first-card').id`), 'account-setup');
  assert.equal(p.call('gsSteps'), null);
});
