// The lesson page: draws the numbers that kestrune-summary computed (the JSON element
// "lesson-data") and steps through a run's samples. It computes nothing that it shows: every
// figure is a text of the data, and the only arithmetic is the geometry of the drawing.
'use strict';

(function () {
  const data = JSON.parse(document.getElementById('lesson-data').textContent);
  const svgNamespace = 'http://www.w3.org/2000/svg';
  const stepMilliseconds = 700;

  // What is shown: the run, the statistic, the scale, the checkpoint (an index into the run's
  // checkpoints), and the timer while it plays.
  const state = {
    run: data.runs.length - 1,
    statistic: data.firstStatistic,
    scale: data.fisherZ ? 'z' : 'r',
    position: 0,
    timer: null,
  };

  // ---- small helpers over the DOM ----

  function byId(id) {
    return document.getElementById(id);
  }

  // An SVG element with its attributes, appended to `parent` when given.
  function shape(name, attributes, parent) {
    const element = document.createElementNS(svgNamespace, name);
    for (const [key, value] of Object.entries(attributes || {})) element.setAttribute(key, value);
    if (parent) parent.appendChild(element);
    return element;
  }

  function label(parent, x, y, words, attributes) {
    const element = shape('text', Object.assign({ x: x, y: y }, attributes || {}), parent);
    element.textContent = words;
    return element;
  }

  function clear(element) {
    while (element.firstChild) element.removeChild(element.firstChild);
  }

  function setText(id, words) {
    byId(id).textContent = words;
  }

  // A rectangle of the drawing and the scales that map values into it.
  function frame(left, top, width, height, xLow, xHigh, yLow, yHigh) {
    const xSpan = xHigh - xLow || 1;
    const ySpan = yHigh - yLow || 1;
    return {
      left: left, top: top, width: width, height: height,
      x: function (v) { return left + ((v - xLow) / xSpan) * width; },
      y: function (v) { return top + height - ((v - yLow) / ySpan) * height; },
    };
  }

  function points(list, f) {
    return list.map(function (p) { return f.x(p[0]).toFixed(1) + ',' + f.y(p[1]).toFixed(1); })
      .join(' ');
  }

  function axes(svg, f) {
    shape('line', { x1: f.left, y1: f.top + f.height, x2: f.left + f.width, y2: f.top + f.height,
      stroke: '#000', 'stroke-width': 2 }, svg);
    shape('line', { x1: f.left, y1: f.top, x2: f.left, y2: f.top + f.height,
      stroke: '#000', 'stroke-width': 2 }, svg);
  }

  function swatch(kind) {
    const element = document.createElement('span');
    element.className = 'swatch ' + kind;
    element.setAttribute('aria-hidden', 'true');
    return element;
  }

  function key(id, entries) {
    const element = byId(id);
    clear(element);
    entries.forEach(function ([kind, words], i) {
      if (i > 0) element.appendChild(document.createTextNode(' \u00B7 '));
      if (kind) element.appendChild(swatch(kind));
      element.appendChild(document.createTextNode(words));
    });
  }

  // ---- what is shown ----

  function run() {
    return data.runs[state.run];
  }

  function statistic() {
    const statistics = run().statistics;
    return statistics.find(function (s) { return s.name === state.statistic; }) || statistics[0];
  }

  function scaleOf(s) {
    return state.scale === 'z' && s.scales.z ? s.scales.z : s.scales.r;
  }

  function checkpoint() {
    return run().checkpoints[state.position];
  }

  function lastPosition() {
    return run().checkpoints.length - 1;
  }

  // The name of the value on the axis: r, or z for r on Fisher's scale.
  function axisName(s, scale) {
    return scale.fisherZ ? 'z = atanh(' + s.name + ')' : s.name;
  }

  // ---- the build-up: histogram, figures, running traces ----

  function drawHistogram() {
    const s = statistic();
    const scale = scaleOf(s);
    const svg = byId('histogram');
    clear(svg);
    const counts = scale.counts[state.position] || [];
    const samples = checkpoint();
    const edges = scale.edges;
    svg.setAttribute('aria-label', 'Histogram of ' + axisName(s, scale) + ' after ' + samples +
      ' samples against the exact law');
    if (edges.length < 2) return;
    const f0 = { left: 70, top: 30, width: 800, height: 420 };
    if (scale.pointMasses) {
      drawPointMasses(svg, s, scale, counts, samples, f0);
      return;
    }
    // The density axis is fixed by the figure of every sample (as the terminal's figure is
    // drawn): a bar of the first few samples that reaches above it is cut, with a mark.
    const final = scale.counts[scale.counts.length - 1];
    const all = run().checkpoints[run().checkpoints.length - 1];
    let tallest = 0;
    final.forEach(function (c, b) {
      tallest = Math.max(tallest, c / (all * (edges[b + 1] - edges[b])));
    });
    let curveTop = 0;
    for (const p of scale.curve) curveTop = Math.max(curveTop, p[1]);
    const top = 1.1 * Math.max(tallest, Math.min(curveTop, 2 * tallest));
    const f = frame(f0.left, f0.top, f0.width, f0.height, edges[0], edges[edges.length - 1], 0,
      top || 1);
    const bars = shape('g', { id: 'bars' }, svg);
    counts.forEach(function (c, b) {
      const density = c / (samples * (edges[b + 1] - edges[b]));
      const height = Math.min(density, top);
      const x = f.x(edges[b]);
      const rect = shape('rect', {
        class: 'bar', 'data-bin': b, 'data-count': c,
        x: x.toFixed(1), y: f.y(height).toFixed(1),
        width: Math.max(0, f.x(edges[b + 1]) - x).toFixed(1),
        height: Math.max(0, f.y(0) - f.y(height)).toFixed(1),
        fill: 'var(--observed)', 'fill-opacity': 0.75, stroke: '#000', 'stroke-width': 1,
      }, bars);
      shape('title', {}, rect).textContent = scale.edgeText[b] + ' to ' + scale.edgeText[b + 1] +
        ': ' + c;
      if (density > top) label(bars, x + 2, f.top + 16, '\u25B2', { 'font-size': 18 });
    });
    if (scale.curve.length) {
      shape('polyline', { points: points(scale.curve, f), fill: 'none', stroke: 'var(--exact)',
        'stroke-width': 5, class: 'exact-curve' }, svg);
    }
    if (scale.normal.length) {
      shape('polyline', { points: points(scale.normal, f), fill: 'none', stroke: '#000',
        'stroke-width': 3, 'stroke-dasharray': '2 6', 'stroke-linecap': 'round',
        class: 'normal-curve' }, svg);
    }
    if (scale.population !== null) {
      const x = f.x(scale.population);
      shape('line', { x1: x, y1: f.top, x2: x, y2: f.top + f.height, stroke: '#000',
        'stroke-width': 2, 'stroke-dasharray': '8 6' }, svg);
    }
    axes(svg, f);
    const step = Math.max(1, Math.ceil(edges.length / 8));
    const lastEdge = edges.length - 1;
    edges.forEach(function (e, i) {
      if (i !== lastEdge && (i % step !== 0 || lastEdge - i < step)) return;
      label(svg, f.x(e), f.top + f.height + 32, scale.edgeText[i],
        { 'text-anchor': 'middle', 'font-size': 24 });
    });
    label(svg, f.left + f.width / 2, 512, axisName(s, scale), { 'text-anchor': 'middle',
      'font-size': 26 });
    label(svg, 18, f.top + f.height / 2, 'density', { 'font-size': 24, 'text-anchor': 'middle',
      transform: 'rotate(-90 18 ' + (f.top + f.height / 2) + ')' });
    const outside = scale.outside.length ? scale.outside[state.position] : 0;
    const keyEntries = [['observed', 'bars: the samples so far'],
      ['exact', 'curve: the exact density'], [null, 'dashed line: the population value']];
    if (scale.normal.length) {
      keyEntries.push([null, 'dotted: the normal approximation N(atanh \u03C1, 1/(n - 3)) = ' +
        scale.normalText]);
    }
    if (outside > 0) keyEntries.push([null, outside + ' with r = \u00B11 have no z']);
    key('histogram-key', keyEntries);
  }

  // r at n = 2: the shares at -1 and 1 against the two-point law.
  function drawPointMasses(svg, s, scale, counts, samples, f0) {
    const f = frame(f0.left, f0.top, f0.width, f0.height, -1.4, 1.4, 0, 1);
    const shares = [1 - s.exact.pPlus, s.exact.pPlus];
    [-1, 1].forEach(function (at, b) {
      const c = counts[b] || 0;
      const x = f.x(at);
      shape('rect', { class: 'bar', 'data-bin': b, 'data-count': c, x: x - 60,
        y: f.y(c / samples), width: 120, height: f.y(0) - f.y(c / samples),
        fill: 'var(--observed)', 'fill-opacity': 0.75, stroke: '#000' }, svg);
      shape('line', { x1: x - 90, x2: x + 90, y1: f.y(shares[b]), y2: f.y(shares[b]),
        stroke: 'var(--exact)', 'stroke-width': 6, class: 'exact-curve' }, svg);
      // The edges are the two bins' ends: -1, -1 and 1.
      label(svg, x, f.top + f.height + 32, scale.edgeText[b === 0 ? 0 : scale.edgeText.length - 1],
        { 'text-anchor': 'middle', 'font-size': 24 });
    });
    axes(svg, f);
    label(svg, f.left + f.width / 2, 512, s.name + ' at n = 2: the share at -1 and at 1',
      { 'text-anchor': 'middle', 'font-size': 26 });
    key('histogram-key', [['observed', 'bars: the share of the samples so far'],
      ['exact', 'bar: the exact share, P(r = 1) = 1/2 + arcsin(\u03C1)/\u03C0']]);
  }

  function showFigures() {
    const s = statistic();
    const figures = s.running[state.position];
    const marks = figures.marks;
    const off = function (id, mark, words) {
      byId(id).textContent = words + (marks.indexOf(mark) >= 0 ? '*' : '');
      byId(id).classList.toggle('off', marks.indexOf(mark) >= 0);
    };
    setText('figure-caption', s.name + ' after ' + checkpoint() + ' samples' +
      (s.population === null ? '' : ', population ' + s.population) +
      (scaleOf(s).fisherZ ? ' (the figures are of r)' : ''));
    off('observed-mean', 'm', figures.mean);
    off('observed-sd', 's', figures.sd);
    off('coverage-seen', 'c', figures.coverage + (figures.coverage === '-' ? '' : ' %'));
    setText('mean-error', figures.meanError);
    setText('sd-error', figures.sdError);
    setText('coverage-error', figures.coverageError);
    setText('exact-mean', s.exact.mean === null ? '-' : s.exact.mean);
    setText('exact-sd', s.exact.sd === null ? '-' : s.exact.sd);
    setText('coverage-exact', s.exact.coverage === null ? '-' : s.exact.coverage + ' %');
    setText('figure-note', figures.notes.replace(/\n/g, ' ') +
      (s.interval ? ' The coverage is that of the ' + s.interval + ' interval of each sample.' : ''));
    const atEnd = state.position === lastPosition();
    setText('fit', atEnd && s.fit ? s.fit : '');
  }

  // A running figure against the checkpoints, inside its band around the exact value: two
  // Monte Carlo errors, or an sd's central 95 % range (bandLow and bandHigh of the data).
  function drawTrace(id, s, title, value, bandName, exact) {
    const svg = byId(id);
    clear(svg);
    const running = s.running;
    const checkpoints = run().checkpoints;
    const f0 = { left: 90, top: 34, width: 490, height: 120 };
    const observed = [];
    const band = [];
    running.forEach(function (r, i) {
      if (r[value] !== null) observed.push([i, r[value]]);
      const low = r[bandName + 'Low'];
      const high = r[bandName + 'High'];
      if (low !== null && high !== null) band.push([i, low, high]);
    });
    let low = Infinity;
    let high = -Infinity;
    for (const p of observed) { low = Math.min(low, p[1]); high = Math.max(high, p[1]); }
    for (const b of band.slice(Math.min(3, band.length - 1))) {
      low = Math.min(low, b[1]);
      high = Math.max(high, b[2]);
    }
    if (exact !== null) { low = Math.min(low, exact); high = Math.max(high, exact); }
    if (!isFinite(low)) { low = 0; high = 1; }
    const margin = (high - low) * 0.08 || 1;
    const f = frame(f0.left, f0.top, f0.width, f0.height, 0, Math.max(1, running.length - 1),
      low - margin, high + margin);
    shape('clipPath', { id: id + '-clip' }, svg).appendChild(shape('rect',
      { x: f.left, y: f.top, width: f.width, height: f.height }));
    const inside = shape('g', { 'clip-path': 'url(#' + id + '-clip)' }, svg);
    if (band.length) {
      const upper = band.map(function (b) { return [b[0], b[2]]; });
      const lower = band.map(function (b) { return [b[0], b[1]]; }).reverse();
      shape('polygon', { points: points(upper.concat(lower), f), fill: 'var(--band)' }, inside);
    }
    if (exact !== null) {
      shape('line', { x1: f.left, x2: f.left + f.width, y1: f.y(exact), y2: f.y(exact),
        stroke: 'var(--exact)', 'stroke-width': 4 }, inside);
    }
    const shown = observed.filter(function (p) { return p[0] <= state.position; });
    if (shown.length) {
      shape('polyline', { points: points(shown, f), fill: 'none', stroke: 'var(--observed)',
        'stroke-width': 3 }, inside);
      const now = shown[shown.length - 1];
      shape('circle', { cx: f.x(now[0]), cy: f.y(now[1]), r: 7, fill: 'var(--observed)',
        stroke: '#000' }, inside);
    }
    axes(svg, f);
    // Ticks at 1, 10, 100, ... and at the last sample, whose label ends at the axis' end.
    const last = checkpoints.length - 1;
    checkpoints.forEach(function (k, i) {
      const decade = String(k).replace(/0+$/, '') === '1';
      if (i !== last && (!decade || i >= last - 2)) return;
      label(svg, f.x(i), f.top + f.height + 26, String(k), { 'text-anchor':
        i === last ? 'end' : 'middle', 'font-size': 20 });
    });
    label(svg, f0.left, 24, title, { 'font-size': 22 });
    label(svg, f.left + f.width, f.top + f.height + 48, 'samples', { 'text-anchor': 'end',
      'font-size': 18 });
    svg.setAttribute('aria-label', title + ' after each number of samples, with the exact ' +
      'value and its band of two Monte Carlo errors');
  }

  function drawTraces() {
    const s = statistic();
    const exactMean = s.exact.meanValue;
    const exactSd = s.exact.sdValue;
    drawTrace('trace-mean', s, 'running mean of ' + s.name, 'meanValue', 'mean',
      exactMean);
    drawTrace('trace-sd', s, 'running sd of ' + s.name, 'sdValue', 'sd', exactSd);
    drawTrace('trace-coverage', s, 'running coverage, %', 'coverageValue',
      'coverage', s.exact.coverageValue);
  }

  // ---- the intervals ----

  function drawIntervals() {
    const s = statistic();
    const scale = scaleOf(s);
    const svg = byId('intervals');
    clear(svg);
    const samples = checkpoint();
    const interval = s.interval;
    setText('intervals-title', interval
      ? 'The 95% ' + interval + ' interval of each sample'
      : 'The intervals');
    if (!interval) {
      setText('coverage-count', 'No interval for ' + s.name + ' here: ' + (s.population === null
        ? 'its population value is not known (--corr or --answers).'
        : 'the exact theory and the interval need more cases (see the terminal table).'));
      key('intervals-key', []);
      return;
    }
    const window = 100;
    const first = Math.max(0, samples - window);  // index of the first sample shown
    let low = Infinity;
    let high = -Infinity;
    scale.low.forEach(function (v, i) {
      if (v !== null) low = Math.min(low, v);
      if (scale.high[i] !== null) high = Math.max(high, scale.high[i]);
    });
    if (scale.population !== null) {
      low = Math.min(low, scale.population);
      high = Math.max(high, scale.population);
    }
    if (!isFinite(low)) { low = -1; high = 1; }
    const f = frame(60, 20, 1040, 540, low, high, window, 0);
    const rows = shape('g', { id: 'interval-rows' }, svg);
    for (let i = first; i < samples; ++i) {
      if (scale.low[i] === null || scale.high[i] === null) continue;
      const covers = s.covers[i] === '1';
      const y = f.y(i - first + 0.5);
      const row = shape('g', { class: 'interval', 'data-sample': i + 1,
        'data-covers': covers ? '1' : '0' }, rows);
      shape('title', {}, row).textContent = 'sample ' + (i + 1) + (covers ? ': covers' :
        ': misses');
      shape('line', { x1: f.x(scale.low[i]), x2: f.x(scale.high[i]), y1: y, y2: y,
        stroke: covers ? 'var(--observed)' : 'var(--miss)', 'stroke-width': covers ? 2.5 : 4,
        'stroke-dasharray': covers ? 'none' : '10 5' }, row);
      if (scale.value[i] !== null) {
        if (covers) {
          shape('circle', { cx: f.x(scale.value[i]), cy: y, r: 2.6, fill: '#000' }, row);
        } else {
          label(row, f.x(scale.value[i]), y + 5, '\u2715', { 'text-anchor': 'middle',
            'font-size': 14, fill: 'var(--miss)' });
        }
      }
      if (!covers) {
        label(row, f.left + f.width + 6, y + 6, '\u2715 miss', { 'font-size': 16 });
      }
    }
    if (scale.population !== null) {
      const x = f.x(scale.population);
      shape('line', { x1: x, x2: x, y1: f.top, y2: f.top + f.height, stroke: '#000',
        'stroke-width': 3 }, svg);
      label(svg, x, f.top + f.height + 30, (scale.fisherZ ? 'atanh ' : '') +
        (s.kind === 'correlation' ? '\u03C1 = ' : 'population ') + s.population,
        { 'text-anchor': 'middle', 'font-size': 24 });
    }
    shape('line', { x1: f.left, y1: f.top + f.height, x2: f.left + f.width, y2: f.top + f.height,
      stroke: '#000', 'stroke-width': 2 }, svg);
    label(svg, f.left - 8, f.top + 16, 'sample ' + (first + 1), { 'text-anchor': 'end',
      'font-size': 16, transform: 'rotate(-90 ' + (f.left - 8) + ' ' + (f.top + 16) + ')' });
    svg.setAttribute('aria-label', 'The intervals of samples ' + (first + 1) + ' to ' + samples +
      ' of ' + s.name + ' against the population value');
    const covered = s.covered[state.position];
    const figures = s.running[state.position];
    setText('coverage-count', covered + ' of ' + samples + ' intervals hold the population ' +
      'value: ' + figures.coverage + ' % seen, ' + (s.exact.coverage === null ? '-' :
      s.exact.coverage + ' %') + ' exact at n = ' + run().n);
    key('intervals-key', [['observed', 'solid line and dot: the interval holds it'],
      ['miss', 'dashed line and \u2715: it misses'],
      [null, (samples > window ? 'the last ' + window : 'the first ' + window) + ' samples']]);
  }

  // ---- the runs side by side ----

  function seriesOf(name) {
    return data.series.find(function (series) { return series.name === name; });
  }

  function drawSeries() {
    const s = statistic();
    const series = seriesOf(s.name);
    const svg = byId('series');
    const table = byId('series-table');
    clear(svg);
    clear(table);
    clear(byId('distributions'));
    if (!series) {
      setText('runs-note', data.runs.length < 2
        ? 'This page holds one run: kestrune-summary --html FILE --runs all puts every run ' +
          'of the file here.'
        : 'No other run has ' + s.name + '.');
      key('series-key', []);
      key('distributions-key', []);
      return;
    }
    setText('runs-note', 'The sd of ' + s.name + ' over the samples of each run, against n.');
    let nHigh = 0;
    let sdHigh = 0;
    for (const row of series.rows) {
      nHigh = Math.max(nHigh, row.nValue);
      const top = row.figures.sdValue + 2 * (row.figures.sdErrorValue || 0);
      if (isFinite(top)) sdHigh = Math.max(sdHigh, top);
      if (row.exact.sdValue !== null) sdHigh = Math.max(sdHigh, row.exact.sdValue);
    }
    for (const p of series.curve) sdHigh = Math.max(sdHigh, p[1]);
    const f = frame(90, 30, 780, 440, 0, nHigh * 1.05, 0, (sdHigh || 1) * 1.1);
    if (series.curve.length) {
      shape('polyline', { points: points(series.curve, f), fill: 'none', stroke: 'var(--exact)',
        'stroke-width': 5 }, svg);
    }
    series.rows.forEach(function (row) {
      const x = f.x(row.nValue);
      const figures = row.figures;
      const current = row.runIndex === state.run;
      const group = shape('g', { class: 'run-point', 'data-run': data.runs[row.runIndex].run,
        tabindex: -1 }, svg);
      group.addEventListener('click', function () { chooseRun(row.runIndex); });
      if (figures.sdErrorValue !== null) {
        shape('line', { x1: x, x2: x, y1: f.y(Math.max(0, figures.sdValue - 2 *
          figures.sdErrorValue)), y2: f.y(figures.sdValue + 2 * figures.sdErrorValue),
          stroke: 'var(--observed)', 'stroke-width': 4 }, group);
      }
      if (figures.sdValue !== null) {
        shape('circle', { cx: x, cy: f.y(figures.sdValue), r: current ? 12 : 8,
          fill: 'var(--observed)', stroke: '#000', 'stroke-width': current ? 4 : 1 }, group);
      }
      if (!series.curve.length && row.exact.sdValue !== null) {
        shape('rect', { x: x - 8, y: f.y(row.exact.sdValue) - 8, width: 16, height: 16,
          fill: 'none', stroke: 'var(--exact)', 'stroke-width': 4 }, group);
      }
      label(svg, x, f.top + f.height + 32, row.n, { 'text-anchor': 'middle', 'font-size': 24 });
    });
    axes(svg, f);
    label(svg, f.left + f.width / 2, 545, 'n, the cases of a sample', { 'text-anchor': 'middle',
      'font-size': 24 });
    label(svg, 22, f.top + f.height / 2, 'sd of ' + s.name, { 'font-size': 24,
      'text-anchor': 'middle', transform: 'rotate(-90 22 ' + (f.top + f.height / 2) + ')' });
    svg.setAttribute('aria-label', 'The sd of ' + s.name + ' against n, run by run');
    key('series-key', [['observed', 'dots: the sd seen, bars \u00B12 Monte Carlo errors'],
      ['exact', series.curve.length ? 'curve: the exact sd at each n'
        : 'squares: the exact sd of each run'], [null, 'the large dot: the run shown above']]);
    fillSeriesTable(table, series);
    drawDistributions(series);
  }

  function fillSeriesTable(table, series) {
    const head = table.createTHead().insertRow();
    for (const words of ['run', 'n', 'samples', 'sd seen', '', 'exact sd']) {
      const cell = document.createElement('th');
      cell.scope = 'col';
      cell.textContent = words;
      head.appendChild(cell);
    }
    const body = table.createTBody();
    series.rows.forEach(function (row) {
      const line = body.insertRow();
      line.dataset.run = data.runs[row.runIndex].run;
      if (row.runIndex === state.run) line.className = 'current';
      const off = row.figures.marks.indexOf('s') >= 0 ? '*' : '';
      for (const words of [String(data.runs[row.runIndex].run), row.n, row.figures.samples,
        row.figures.sd + off, row.figures.sdError, row.exact.sd === null ? '-' : row.exact.sd]) {
        line.insertCell().textContent = words;
      }
    });
  }

  // Every run's distribution of the statistic on one axis, one band of the drawing each.
  function drawDistributions(series) {
    const svg = byId('distributions');
    let low = Infinity;
    let high = -Infinity;
    const shown = series.rows.map(function (row) {
      const s = data.runs[row.runIndex].statistics.find(function (t) {
        return t.name === series.name;
      });
      const scale = scaleOf(s);
      if (scale.edges.length > 1 && !scale.pointMasses) {
        low = Math.min(low, scale.edges[0]);
        high = Math.max(high, scale.edges[scale.edges.length - 1]);
      }
      return { row: row, s: s, scale: scale };
    });
    if (!isFinite(low)) return;
    const bandHeight = 460 / shown.length;
    shown.forEach(function (item, i) {
      const scale = item.scale;
      const counts = scale.counts[scale.counts.length - 1];
      const samples = data.runs[item.row.runIndex].checkpoints.slice(-1)[0];
      if (scale.pointMasses || !counts) return;
      let top = 0;
      counts.forEach(function (c, b) {
        top = Math.max(top, c / (samples * (scale.edges[b + 1] - scale.edges[b])));
      });
      for (const p of scale.curve) top = Math.max(top, Math.min(p[1], 2 * top));
      const f = frame(110, 10 + i * bandHeight, 760, bandHeight - 14, low, high, 0,
        (top || 1) * 1.05);
      const group = shape('g', { class: 'distribution', 'data-run':
        data.runs[item.row.runIndex].run }, svg);
      counts.forEach(function (c, b) {
        const x = f.x(scale.edges[b]);
        const density = c / (samples * (scale.edges[b + 1] - scale.edges[b]));
        shape('rect', { x: x, y: f.y(density), width: Math.max(0, f.x(scale.edges[b + 1]) - x),
          height: Math.max(0, f.y(0) - f.y(density)), fill: 'var(--observed)',
          'fill-opacity': 0.75, stroke: '#000', 'stroke-width': 0.5 }, group);
      });
      if (scale.curve.length) {
        shape('polyline', { points: points(scale.curve, f), fill: 'none',
          stroke: 'var(--exact)', 'stroke-width': 3 }, group);
      }
      shape('line', { x1: f.left, x2: f.left + f.width, y1: f.y(0), y2: f.y(0), stroke: '#000',
        'stroke-width': 1.5 }, group);
      label(group, f.left - 10, f.y(0) - 4, 'n = ' + item.row.n, { 'text-anchor': 'end',
        'font-size': 22, 'font-weight': item.row.runIndex === state.run ? 'bold' : 'normal' });
    });
    // The common axis from the lowest edge of any run to the highest, as they are printed.
    const f = frame(110, 10, 760, 460, low, high, 0, 1);
    for (const item of shown) {
      const edges = item.scale.edges;
      const words = item.scale.edgeText;
      if (edges.length < 2 || item.scale.pointMasses) continue;
      if (edges[0] === low) {
        label(svg, f.x(low), 500, words[0], { 'text-anchor': 'start', 'font-size': 22 });
        low = NaN;
      }
      if (edges[edges.length - 1] === high) {
        label(svg, f.x(high), 500, words[words.length - 1], { 'text-anchor': 'end',
          'font-size': 22 });
        high = NaN;
      }
    }
    label(svg, f.left + f.width / 2, 545, axisName(shown[0].s, shown[0].scale) +
      ', every run on one axis', { 'text-anchor': 'middle', 'font-size': 24 });
    svg.setAttribute('aria-label', 'The distribution of ' + series.name + ' in each run, on ' +
      'common axes');
    key('distributions-key', [['observed', 'bars: the samples of each run'],
      ['exact', 'curves: the exact densities']]);
  }

  // ---- the controls ----

  function fillControls() {
    const select = byId('statistic');
    clear(select);
    for (const s of run().statistics) {
      const option = document.createElement('option');
      option.value = s.name;
      option.textContent = s.name;
      select.appendChild(option);
    }
    select.value = statistic().name;
    const runs = byId('runs');
    if (!runs.querySelector('input')) {
      data.runs.forEach(function (r, i) {
        const choice = document.createElement('label');
        const input = document.createElement('input');
        input.type = 'radio';
        input.name = 'run';
        input.value = i;
        input.id = 'run-' + r.run;
        input.addEventListener('change', function () { chooseRun(i); });
        choice.appendChild(input);
        choice.appendChild(document.createTextNode(' ' + r.run + ': n = ' + r.n + ' '));
        runs.appendChild(choice);
      });
    }
    runs.querySelectorAll('input').forEach(function (input, i) {
      input.checked = i === state.run;
    });
    const hasZ = Boolean(statistic().scales.z);
    const zInput = byId('scale-z');
    zInput.disabled = !hasZ;
    zInput.parentElement.classList.toggle('disabled', !hasZ);
    zInput.parentElement.title = hasZ ? '' : 'z is for correlations only';
    byId(scaleOf(statistic()).fisherZ ? 'scale-z' : 'scale-r').checked = true;
  }

  function render() {
    const r = run();
    const lines = r.heading.split('\n');
    setText('heading', lines[0]);
    setText('subheading', lines.slice(1).join(' '));
    document.title = lines[0] + ' \u00B7 kestrune-summary';
    fillControls();
    const samples = checkpoint();
    const all = r.checkpoints[lastPosition()];
    setText('position', 'after ' + samples + ' of ' + all + ' samples');
    byId('position').dataset.samples = samples;
    setText('play', state.timer ? '\u23F8 pause' : '\u25B6 play');
    byId('play').setAttribute('aria-pressed', state.timer ? 'true' : 'false');
    drawHistogram();
    showFigures();
    drawTraces();
    drawIntervals();
    drawSeries();
  }

  function go(position) {
    state.position = Math.max(0, Math.min(lastPosition(), position));
    if (state.position === lastPosition()) stop();
    render();
  }

  function stop() {
    if (state.timer) clearInterval(state.timer);
    state.timer = null;
  }

  function togglePlay() {
    if (state.timer) {
      stop();
      render();
      return;
    }
    if (state.position === lastPosition()) state.position = 0;
    state.timer = setInterval(function () { go(state.position + 1); }, stepMilliseconds);
    render();
  }

  function chooseRun(index) {
    stop();
    state.run = index;
    state.position = lastPosition();
    render();
  }

  function chooseScale(scale) {
    state.scale = scale;
    render();
  }

  byId('statistic').addEventListener('change', function (event) {
    state.statistic = event.target.value;
    render();
  });
  byId('scale-r').addEventListener('change', function () { chooseScale('r'); });
  byId('scale-z').addEventListener('change', function () { chooseScale('z'); });
  byId('first').addEventListener('click', function () { go(0); });
  byId('back').addEventListener('click', function () { go(state.position - 1); });
  byId('play').addEventListener('click', togglePlay);
  byId('forward').addEventListener('click', function () { go(state.position + 1); });
  byId('last').addEventListener('click', function () { go(lastPosition()); });

  // The keys work wherever the focus is, but in a list or a group of choices, whose arrows
  // are their own; a button's space would press it a second time.
  document.addEventListener('keydown', function (event) {
    const target = event.target;
    const choosing = target.tagName === 'SELECT' || (target.tagName === 'INPUT' &&
      (event.key === 'ArrowLeft' || event.key === 'ArrowRight'));
    if (choosing || event.altKey || event.ctrlKey || event.metaKey) return;
    const actions = {
      ' ': togglePlay,
      ArrowRight: function () { go(state.position + 1); },
      ArrowLeft: function () { go(state.position - 1); },
      Home: function () { go(0); },
      End: function () { go(lastPosition()); },
      r: function () { chooseScale('r'); },
      z: function () { if (statistic().scales.z) chooseScale('z'); },
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });
  document.addEventListener('keyup', function (event) {
    if (event.key === ' ') event.preventDefault();
  });

  state.position = lastPosition();
  render();
})();
