// The guide engine driven as a trader meets it: a spotlight and tooltip per step, the count line,
// Space and Escape, Back past a step that waits for an action, steps whose element never shows,
// a step inside an open dialog, and hostile step texts shown as text.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openApp, pastFirstRun, screenshot, waitInPage, inlineHandlers } from './app.mjs';

const HOSTILE = '<img src=x onerror=window.__pwned=1>';

async function open(t) {
  const app = await openApp(t, { prepare: pastFirstRun, reducedMotion: 'reduce' });
  await waitInPage(app.page, () => document.querySelector('.qx-topbar'));
  return app;
}

const count = (page) => page.locator('.tour-tip .tour-count').textContent();
const title = (page) => page.locator('.tour-tip .tour-title').textContent();

test('a guide of two chapters: count line, Space, Back past an action step, Escape ends it', async (t) => {
  const { page, problems } = await open(t);
  await page.evaluate((hostile) => {
    window.__ended = 0;
    window.__actionDone = false;
    runGuide([
      { name: 'Basics', steps: [
        { target: '.qx-topbar', title: 'The top bar', text: 'Accounts and trades start here.' },
        { target: '.qx-topbar', title: 'Do something', text: 'Waits for you.', action: () => window.__actionDone },
        { target: '.qx-main', title: hostile, text: hostile },
      ] },
      { name: 'Wrap-up', steps: [{ intro: true, title: 'All set', text: 'That is the tour.' }] },
    ], () => { window.__ended += 1; });
  }, HOSTILE);
  await page.locator('.tour-layer .tour-tip').waitFor();
  assert.equal(await count(page), 'Basics · 1/3');
  assert.equal(await title(page), 'The top bar');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-tour')), 'next');
  assert.equal(await page.locator('.tour-tip [data-tour="next"]').getAttribute('title'), 'Or press Space');
  assert.equal(await page.locator('.tour-tip [data-tour="chapter"]').textContent(), 'Skip chapter');
  await screenshot(page, 'tour-step-1500');

  await page.keyboard.press('Space');
  await waitInPage(page, () => document.querySelector('.tour-tip .tour-count').textContent === 'Basics · 2/3');
  assert.equal(await page.locator('.tour-tip [data-tour="next"]').count(), 0, 'an action step has no Next');
  await page.evaluate(() => { window.__actionDone = true; });
  await waitInPage(page, () => document.querySelector('.tour-tip .tour-count').textContent === 'Basics · 3/3');
  // The hostile title and text are text.
  assert.equal(await title(page), HOSTILE);
  assert.equal(await page.locator('.tour-tip .tour-text').textContent(), HOSTILE);
  assert.equal(await page.locator('.tour-tip img').count(), 0);
  await page.locator('.tour-tip [data-tour="back"]').click();
  await waitInPage(page, () => document.querySelector('.tour-tip .tour-count').textContent === 'Basics · 1/3');

  // Clicks on the page do not get through on a plain step.
  await page.evaluate(() => { window.__clicked = 0; document.querySelector('.qx-main').addEventListener('click', () => { window.__clicked += 1; }); });
  await page.mouse.click(700, 600);
  assert.equal(await page.evaluate(() => window.__clicked), 0);

  await page.evaluate(() => tourChapter(1));
  await waitInPage(page, () => document.querySelector('.tour-tip .tour-count').textContent === 'Wrap-up');
  assert.equal(await page.locator('.tour-tip [data-tour="next"]').textContent().then((s) => s.trim()), 'Done');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tour-no-scroll')), true);
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.querySelector('.tour-layer'));
  assert.deepEqual(await page.evaluate(() => [window.__ended, tourState.active, document.documentElement.classList.contains('tour-no-scroll')]),
    [1, false, false]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await inlineHandlers(page), []);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('missing elements are skipped; a step inside an open dialog shows in it', async (t) => {
  const { page, problems } = await open(t);
  const started = await page.evaluate(() => {
    window.__before = 0;
    runGuide({ name: 'Skips', steps: [
      { target: '.nothing-here', title: 'Never', text: 'Skipped at once.' },
      { target: '.qx-topbar', title: 'First shown', text: 'Here.' },
    ] });
    const shown = document.querySelector('.tour-tip .tour-title').textContent;
    endTour();
    return shown;
  });
  assert.equal(started, 'First shown', 'skipped at once, without waiting');

  const t0 = Date.now();
  await page.evaluate(() => {
    runGuide({ name: 'Waits', steps: [
      { target: '.never-opened', title: 'Never', text: 'Waits for its before.', before: () => { window.__before += 1; } },
      { target: '.qx-topbar', title: 'After the wait', text: 'Here.' },
    ] });
  });
  await waitInPage(page, () => document.querySelector('.tour-tip .tour-title')?.textContent === 'After the wait');
  assert.ok(Date.now() - t0 >= 1900, 'eight retries a quarter second apart');
  assert.equal(await page.evaluate(() => window.__before), 1);
  await page.keyboard.press('Escape');

  await page.evaluate(() => {
    const dialog = document.createElement('dialog');
    dialog.className = 'test-dialog';
    dialog.innerHTML = '<p class="inside">Inside a dialog</p><button type="button">OK</button>';
    document.body.appendChild(dialog);
    dialog.showModal();
    runGuide({ name: 'Dialog', steps: [{ target: '.test-dialog .inside', title: 'In here', text: 'The layer sits in the dialog.' }] });
  });
  await page.locator('.test-dialog .tour-layer .tour-tip').waitFor();
  assert.equal(await count(page), 'Dialog');
  assert.equal(await page.evaluate(() => document.querySelector('.test-dialog').classList.contains('tour-host')), true);
  // A redraw that takes the layer away gets it back at once.
  await page.evaluate(() => document.querySelector('.tour-layer').remove());
  await waitInPage(page, () => document.querySelector('.test-dialog .tour-layer'));
  await screenshot(page, 'tour-dialog-1500');
  await page.keyboard.press('Escape');
  await waitInPage(page, () => !document.querySelector('.tour-layer'));
  assert.equal(await page.evaluate(() => document.querySelector('.test-dialog').classList.contains('tour-host')), false);
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
