// Writing to the maker from the app (the form against a stand-in endpoint on this machine, and the
// e-mail links), and the one-time tips that introduce features as the trader's data grows.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { openApp, cli, pastFirstRun, screenshot, waitInPage, inlineHandlers, dayKey } from './app.mjs';

// An endpoint that answers each feedback message with the next reply of `replies`.
async function feedbackEndpoint(t, replies) {
  const received = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      received.push({ path: req.url, body: JSON.parse(body || '{}') });
      const [status, reply] = replies.shift() || [500, {}];
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(reply));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return { base: `http://127.0.0.1:${server.address().port}`, received };
}

test('the feedback form: checks, counter, a refused send, a sent one, and the hostile address', async (t) => {
  const endpoint = await feedbackEndpoint(t, [[429, { error: { code: 'rate_limited', message: 'Too many messages today.' } }], [200, { ok: true }]]);
  const { page, problems } = await openApp(t, { prepare: pastFirstRun, env: { QUILLMARK_API_BASE_URL: endpoint.base } });
  await page.getByRole('button', { name: 'Send feedback' }).click();
  const dialog = page.locator('#feedback-dialog');
  await dialog.waitFor();
  const email = dialog.getByLabel('Your email');
  const message = dialog.getByLabel('Message');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'email', 'an empty address takes the focus');

  await email.fill('a@b');
  await message.fill('x'.repeat(1234));
  assert.equal(await dialog.locator('.feedback-count').textContent(), '1,234 / 5,000');
  await dialog.getByRole('button', { name: 'Send' }).click();
  assert.equal(await dialog.locator('.feedback-status').textContent(), 'Enter the email address we can answer you at.');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'email');

  const hostile = "a&b'c@example.io";
  await email.fill(hostile);
  await message.fill('   ');
  await dialog.getByRole('button', { name: 'Send' }).click();
  assert.equal(await dialog.locator('.feedback-status').textContent(), 'Write a message first.');

  await message.fill('The calendar <b>skips</b> Sundays.');
  await screenshot(page, 'feedback-form-1500');
  await dialog.getByRole('button', { name: 'Send' }).click();
  await waitInPage(page, () => document.querySelector('.feedback-status.is-error')?.textContent === 'Too many messages today.');
  assert.equal(await dialog.getByRole('button', { name: 'Send' }).isEnabled(), true);
  assert.equal(await message.inputValue(), 'The calendar <b>skips</b> Sundays.', 'the text stays after a failure');

  await dialog.getByRole('button', { name: 'Send' }).click();
  await dialog.getByText('Thanks, it’s sent').waitFor();
  assert.equal(await dialog.locator('.feedback-thanks p').textContent(), `Your message is with us. We’ll answer at ${hostile}.`);
  assert.equal(await dialog.locator('.feedback-thanks strong').textContent(), hostile);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Close');
  assert.equal(await page.evaluate(() => localStorage.getItem('quillmark.feedback.email')), hostile);
  assert.deepEqual(endpoint.received.map((r) => [r.path, r.body.email, r.body.message]),
    [['/v1/feedback', hostile, 'The calendar <b>skips</b> Sundays.'], ['/v1/feedback', hostile, 'The calendar <b>skips</b> Sundays.']]);
  assert.deepEqual(await inlineHandlers(page), []);
  await dialog.getByRole('button', { name: 'Close' }).click();

  // Next time the address is filled in and the message takes the focus.
  await page.getByRole('button', { name: 'Send feedback' }).click();
  assert.equal(await dialog.getByLabel('Your email').inputValue(), hostile);
  assert.equal(await page.evaluate(() => document.activeElement.name), 'message');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});

test('the e-mail links: the support address, Copy and the links the native side opens', async (t) => {
  const { page, context, problems } = await openApp(t, { prepare: pastFirstRun, width: 390, height: 844 });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.evaluate(() => sendFeedback());
  await page.getByRole('button', { name: 'Use your email app instead' }).click();
  const dialog = page.locator('#feedback-dialog.feedback-links-dialog');
  await dialog.waitFor();
  assert.equal(await page.locator('#feedback-dialog').count(), 1, 'the form was replaced');
  const address = await dialog.getByLabel('Feedback email address').inputValue();
  assert.match(address, /^[^@\s]+@[^@\s]+\.[a-z]+$/);
  assert.equal(address, await page.evaluate(() => document.body.dataset.supportEmail));
  await dialog.getByRole('button', { name: 'Copy' }).click();
  await dialog.getByRole('button', { name: 'Copied' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
  await screenshot(page, 'feedback-links-390');
  await dialog.getByRole('link', { name: 'Open email' }).click();
  await dialog.getByRole('link', { name: 'Gmail' }).click();
  const calls = await page.evaluate(() => window.__fakeCalls.filter((c) => c.command === 'open_feedback').map((c) => c.args));
  assert.deepEqual(calls, [{ target: 'mail' }, { target: 'gmail' }]);
  assert.equal(page.url().startsWith('mailto:'), false);
  assert.deepEqual(problems.errors, []);
});

// Two accounts holding five trades between them, none breakeven and no rules set.
function twoAccounts(onboarding) {
  return (dataDir) => {
    if (onboarding) cli(dataDir, 'save_user_setting', { key: 'onboarding', value: onboarding });
    const main = cli(dataDir, 'create_account', { name: 'Main' }).accountId;
    const swing = cli(dataDir, 'create_account', { name: 'Swing' }).accountId;
    [[main, 120], [main, -45], [main, 80], [swing, 60], [swing, -20]].forEach(([account, netPnl], i) => {
      cli(dataDir, 'add_manual_trade', { trade: { date: dayKey(-i), time: '10:30', account, symbol: 'ES', side: 'Long', netPnl } });
    });
  };
}

test('tips wait for onboarding', async (t) => {
  const { page } = await openApp(t, { prepare: twoAccounts({ status: 'started' }) });
  await waitInPage(page, () => document.querySelector('.dashboard-grid .qx-widget, .ob-dialog, dialog'));
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.qx-hint').count(), 0);
});

test('tips: More than one account, then Add widgets, whose Customize enters customize mode', async (t) => {
  const { page, problems } = await openApp(t, { prepare: twoAccounts({ status: 'skipped' }) });
  const hint = page.locator('.qx-hint');
  await hint.waitFor();
  assert.equal(await hint.getAttribute('data-hint'), 'accounts');
  assert.equal(await hint.locator('h2').textContent(), 'More than one account');
  assert.equal(await hint.getAttribute('role'), 'note');
  await screenshot(page, 'hint-accounts-1500');
  await page.setViewportSize({ width: 390, height: 844 });
  await screenshot(page, 'hint-accounts-390');
  await page.setViewportSize({ width: 1500, height: 900 });

  await hint.getByRole('button', { name: 'Dismiss this tip' }).click();
  await waitInPage(page, () => document.querySelector('.qx-hint')?.dataset.hint === 'customize');
  assert.equal(await page.locator('.qx-hint h2').textContent(), 'Add widgets');
  const saved = await page.evaluate(() => window.__fakeCalls.filter((c) => c.command === 'save_user_setting' && c.args.key === 'hintsSeen').map((c) => c.args.value));
  assert.deepEqual(saved, [{ accounts: true }]);
  await page.locator('.qx-hint').getByRole('button', { name: 'Customize' }).click();
  await page.locator('.edit-dock').waitFor();
  assert.equal(await page.locator('.qx-hint').count(), 0, 'no tip while customizing');
  await page.getByRole('button', { name: '✓ Done editing' }).first().click();
  await page.locator('.edit-dock').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.qx-hint').count(), 0, 'a used tip does not come back');
  assert.deepEqual(problems, { errors: [], failedRequests: [] });
});
