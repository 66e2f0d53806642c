// The lesson page of kestrune-summary --html in a real browser: Debian's chromium, headless,
// driven by playwright-core. Pages are made from real runs of kestrune-run and read through
// the DOM against the terminal table of the same file.
//   node lesson_test.mjs SUMMARY_BINARY RUN_BINARY WORK_DIRECTORY [SCREENSHOT]
// Exit status 77 (a skip for CTest) when an ordinary user has no chromium or no
// playwright-core; as root, which make test installs them for, their absence fails.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [summaryBinary, runBinary, work, screenshot] = process.argv.slice(2);
const root = process.getuid?.() === 0;

function skipOrFail(reason) {
  if (root) throw new Error(reason + ' (make test installs it)');
  console.log('skipped: ' + reason);
  process.exit(77);
}

// The chromium of a setting, or the first on the PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder || '.', 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

const chromiumPath = findChromium();
if (!chromiumPath) skipOrFail('no chromium on the PATH (Debian package chromium)');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skipOrFail('no playwright-core: run npm ci in ' + path.dirname(fileURLToPath(import.meta.url)));
}

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const environment = { ...process.env, LC_ALL: 'C.UTF-8' };

function summary(...args) {
  return execFileSync(summaryBinary, args, { cwd: work, env: environment, encoding: 'utf8' });
}

// Four runs of one correlation at n = 5, 10, 20 and 50, appended to one stats.out.
const sizes = [5, 10, 20, 50];
sizes.forEach(function (n, i) {
  execFileSync(runBinary, ['--samples', '400', '--variables', '2', '--cases', String(n),
    '--corr', '0.5', '--seed', String(i + 1), '--dir', work, '--quiet'],
  { env: environment, stdio: ['ignore', 'ignore', 'inherit'] });
});
fs.rmSync(path.join(work, 'data.out'));
summary('--runs', 'all', '--corr', '0.5', '--html', 'lesson.html');
// The name's slash makes it a folder "<script>alert(1)<" with a file "script>.out" in it.
const hostile = '<script>alert(1)</script>.out';
fs.mkdirSync(path.join(work, path.dirname(hostile)));
fs.copyFileSync(path.join(work, 'stats.out'), path.join(work, hostile));
summary(hostile, '--corr', '0.5', '--html', 'hostile.html');
// A heavy tail: r at n = 5 near rho = 1, whose sd the table judges by its central range.
const heavy = path.join(work, 'heavy');
fs.mkdirSync(heavy);
execFileSync(runBinary, ['--samples', '200', '--variables', '2', '--cases', '5', '--corr', '0.999',
  '--seed', '7', '--dir', heavy, '--quiet'], { env: environment, stdio: ['ignore', 'ignore', 'inherit'] });
summary('heavy/stats.out', '--corr', '0.999', '--html', 'heavy.html');

let browser;
let page;
const problems = [];  // console errors, page errors, dialogs and requests other than the page

async function open(file) {
  page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  const url = pathToFileURL(path.join(work, file)).href;
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push('console: ' + message.text());
  });
  page.on('pageerror', (error) => problems.push('page error: ' + error.message));
  page.on('dialog', (dialog) => {
    problems.push('dialog: ' + dialog.message());
    dialog.dismiss();
  });
  page.on('request', (request) => {
    if (request.url() !== url) problems.push('request: ' + request.url());
  });
  await page.goto(url);
  return page;
}

before(async function () {
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  await open('lesson.html');
});

after(async function () {
  await browser?.close();
});

const data = () => page.evaluate(() => JSON.parse(document.getElementById('lesson-data').textContent));
const text = (selector) => page.locator(selector).textContent();
const shownSamples = async () => Number(await page.getAttribute('#position', 'data-samples'));

// The run's row of a statistic in the terminal table: its figures and, under them, its errors.
function tableRow(output, name) {
  const lines = output.split('\n');
  const at = lines.findIndex((line) => line.startsWith(name + ' '));
  assert.ok(at >= 0, name + ' in the terminal table');
  const fields = lines[at].replace(/%$/, '').trim().split(/\s+/);
  const errors = lines[at + 1];
  // An sd's central range, where it has one, stands from its column on.
  const range = /\[[^\]]*\]/.exec(errors);
  return {
    mean: fields[2], sd: fields[3], exactMean: fields[4], exactSd: fields[5],
    coverage: fields[6], exactCoverage: fields[7],
    meanError: errors.slice(16, 27).trim(),
    sdError: range ? range[0] : errors.slice(28, 39).trim(),
    coverageError: errors.slice(62, 69).trim(),
  };
}

async function shownRow() {
  return {
    mean: await text('#observed-mean'), sd: await text('#observed-sd'),
    exactMean: await text('#exact-mean'), exactSd: await text('#exact-sd'),
    coverage: (await text('#coverage-seen')).replace(' %', ''),
    exactCoverage: (await text('#coverage-exact')).replace(' %', ''),
    meanError: await text('#mean-error'), sdError: await text('#sd-error'),
    coverageError: await text('#coverage-error'),
  };
}

// The counts of the first k values in the bins of a scale, as the summary bins them: a value
// as the single it was read as against the single of each upper edge, a z against the double.
function countsOfFirst(scale, values, k) {
  const counts = new Array(scale.edges.length - 1).fill(0);
  for (const v of values.slice(0, k)) {
    if (scale.fisherZ && !(Math.abs(v) < 1)) continue;
    const x = scale.fisherZ ? Math.atanh(Math.fround(v)) : Math.fround(v);
    let b = 0;
    while (b + 1 < counts.length &&
      (scale.fisherZ ? scale.edges[b + 1] <= x : Math.fround(scale.edges[b + 1]) <= x)) ++b;
    counts[b]++;
  }
  return counts;
}

async function shownCounts() {
  return page.$$eval('#histogram rect.bar', (bars) => bars.map((bar) => Number(bar.dataset.count)));
}

// The keys as on the page itself, not in a control that keeps its arrows.
async function stepTo(k) {
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Home');
  while ((await shownSamples()) < k) await page.keyboard.press('ArrowRight');
  assert.equal(await shownSamples(), k);
}

async function chooseStatistic(name) {
  await page.selectOption('#statistic', name);
  await page.evaluate(() => document.activeElement.blur());
}

test('every figure at the last sample is the terminal table\'s, for every statistic', async function () {
  const terminal = summary('--corr', '0.5', '--stat', 'r1_2');
  assert.equal(await text('#heading'), terminal.split('\n')[0]);
  for (const name of ['mean1', 'mean2', 'sd1', 'sd2', 'r1_2']) {
    await chooseStatistic(name);
    await page.keyboard.press('End');
    assert.deepEqual(await shownRow(), tableRow(terminal, name), name);
  }
  const fit = terminal.split('\n').find((line) => line.startsWith('Kolmogorov-Smirnov'));
  assert.equal(await text('#fit'), fit);
});

test('after k samples the histogram counts the first k values, on r and on z', async function () {
  await chooseStatistic('r1_2');
  const lesson = await data();
  const statistic = lesson.runs[3].statistics.find((s) => s.name === 'r1_2');
  const values = statistic.scales.r.value;
  for (const scale of ['r', 'z']) {
    await page.click('#scale-' + scale);
    for (const k of [1, 7, 40, 400]) {
      await stepTo(k);
      assert.deepEqual(await shownCounts(), countsOfFirst(statistic.scales[scale], values, k),
        scale + ' after ' + k);
    }
  }
  // On z, the normal approximation of the terminal's z view beside the exact law.
  const normal = summary('--corr', '0.5', '--scale', 'z').split('\n')
    .find((line) => line.startsWith('normal: '));
  assert.ok((await text('#histogram-key')).includes(/= (N\(.*\))\.$/.exec(normal)[1]), normal);
  assert.equal(await page.locator('#histogram .normal-curve').count(), 1);
  await page.keyboard.press('r');
  assert.doesNotMatch(await text('#histogram'), /atanh/);
  assert.equal(await page.locator('#histogram .normal-curve').count(), 0);
  await page.keyboard.press('z');
  assert.match(await text('#histogram'), /atanh\(r1_2\)/);
  await page.keyboard.press('r');
});

test('the coverage after k samples is the share of the first k intervals that hold rho', async function () {
  const lesson = await data();
  const statistic = lesson.runs[3].statistics.find((s) => s.name === 'r1_2');
  const scale = statistic.scales.r;
  for (const k of [9, 60, 100, 300]) {
    await stepTo(k);
    let covering = 0;
    for (let i = 0; i < k; ++i) covering += scale.low[i] <= 0.5 && 0.5 <= scale.high[i] ? 1 : 0;
    const shown = await text('#coverage-count');
    assert.ok(shown.startsWith(covering + ' of ' + k + ' intervals'), shown);
    const seen = Number(/: ([0-9.]+) % seen/.exec(shown)[1]);
    assert.ok(Math.abs(seen - (100 * covering) / k) <= 0.05, shown);
    // The window: the first k, or the last 100; each miss drawn as one.
    const drawn = await page.$$eval('#intervals g.interval', (rows) =>
      rows.map((row) => [Number(row.dataset.sample), row.dataset.covers]));
    const first = Math.max(1, k - 99);
    assert.deepEqual(drawn.map((row) => row[0]),
      Array.from({ length: k - first + 1 }, (_, i) => first + i));
    for (const [sample, covers] of drawn) {
      const holds = scale.low[sample - 1] <= 0.5 && 0.5 <= scale.high[sample - 1];
      assert.equal(covers, holds ? '1' : '0', 'sample ' + sample);
    }
    const marked = await page.$$eval('#intervals g.interval[data-covers="0"] text',
      (marks) => marks.filter((mark) => mark.textContent.includes('miss')).length);
    assert.equal(marked, drawn.filter((row) => row[1] === '0').length);
  }
});

test('space plays and pauses, the arrows step, Home and End go to the ends', async function () {
  await page.keyboard.press('Home');
  assert.equal(await shownSamples(), 1);
  await page.keyboard.press('ArrowRight');
  assert.equal(await shownSamples(), 2);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await shownSamples(), 1);
  await page.keyboard.press(' ');
  assert.match(await text('#play'), /pause/);
  await page.waitForFunction(() => Number(document.getElementById('position').dataset.samples) >= 3);
  await page.keyboard.press(' ');
  const paused = await shownSamples();
  await page.waitForTimeout(1000);
  assert.equal(await shownSamples(), paused);
  assert.match(await text('#play'), /play/);
  await page.keyboard.press('End');
  assert.equal(await shownSamples(), 400);
});

test('runs side by side: each run\'s figures are the terminal\'s, a run can be chosen', async function () {
  const terminal = summary('--runs', 'all', '--corr', '0.5', '--stat', 'r1_2');
  const rows = await page.$$eval('#series-table tbody tr', (lines) =>
    lines.map((line) => Array.from(line.cells, (cell) => cell.textContent)));
  assert.equal(rows.length, 4);
  const lines = terminal.split('\n').filter((line) => /^\s+\d+\s+\d+\s+400 /.test(line));
  rows.forEach(function (row, i) {
    const fields = lines[i].trim().split(/\s+/);
    assert.deepEqual([row[0], row[1], row[2], row[3], row[5]],
      [fields[0], fields[1], fields[2], fields[4], fields[6]], 'run ' + row[0]);
  });
  assert.equal(await page.locator('#series circle').count(), 4);
  assert.ok((await page.locator('#series polyline').count()) === 1, 'the exact curve');
  assert.equal(await page.locator('#distributions g.distribution').count(), 4);
  await page.click('#run-1');
  assert.equal(await text('#heading'), summary('--run', '1', '--corr', '0.5').split('\n')[0]);
  assert.equal(await shownSamples(), 400);
  assert.deepEqual(await shownRow(), tableRow(summary('--run', '1', '--corr', '0.5'), 'r1_2'));
  await page.click('#run-4');
  // The README's picture: the build-up after 60 samples, the whole page.
  await stepTo(60);
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
});

test('no console error and no request but the page itself', async function () {
  assert.deepEqual(problems, []);
});

test('a heavy tail\'s sd shows the range the table judges it by', async function () {
  await page.close();
  await open('heavy.html');
  const terminal = summary('heavy/stats.out', '--corr', '0.999');
  assert.match(tableRow(terminal, 'r1_2').sdError, /^\[/);
  for (const name of ['sd1', 'r1_2']) {
    await chooseStatistic(name);
    await page.keyboard.press('End');
    assert.deepEqual(await shownRow(), tableRow(terminal, name), name);
  }
  assert.ok((await text('#figure-note')).includes('[a, b]: the central 95 % range'));
  assert.deepEqual(problems, []);
});

test('a file named <script>alert(1)</script>.out shows as text and runs nothing', async function () {
  await page.close();
  await open('hostile.html');
  await page.waitForTimeout(200);
  const heading = summary(hostile, '--corr', '0.5').split('\n')[0];
  assert.ok(heading.startsWith(hostile + ': run 4 of 4'), heading);
  assert.equal(await text('#heading'), heading);
  assert.equal(await page.locator('script').count(), 2);
  assert.deepEqual(problems, []);
});
