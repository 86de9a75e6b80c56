// Prints formatDate results as JSON, for dates.test.mjs to run under several TZ values.
import { loadPage } from './page-env.mjs';

const cases = JSON.parse(process.argv[2]);
const results = cases.map(([language, value, style]) => {
  const page = loadPage(['dates.js'], { language });
  // A value beginning with "local:" is a Date built from local wall-clock parts in the page.
  const arg = typeof value === 'string' && value.startsWith('local:')
    ? page.run(`new Date(${value.slice(6)})`)
    : value;
  return page.call('formatDate', arg, style);
});
process.stdout.write(JSON.stringify(results));
