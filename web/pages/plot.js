'use strict';
// The plot page: events per minute and the answer latency over the last
// hour (GET /api/v1/activity), drawn as inline SVG.
(function () {
  const RefreshMs = 10000;
  const Width = 720;
  const Height = 180;
  const Margin = { left: 48, right: 12, top: 10, bottom: 22 };
  const svgNs = 'http://www.w3.org/2000/svg';
  let view = null;
  let timer = null;

  function svg(tag, attributes = {}, ...children) {
    const element = document.createElementNS(svgNs, tag);
    for (const [name, value] of Object.entries(attributes))
      element.setAttribute(name, value);
    for (const child of children)
      element.append(child);
    return element;
  }

  // 1, 2, 5 × 10^n at or above `value`, so that the axis reads easily.
  function niceCeiling(value) {
    if (!(value > 0))
      return 1;
    const power = Math.pow(10, Math.floor(Math.log10(value)));
    for (const step of [1, 2, 5, 10]) {
      if (step * power >= value)
        return step * power;
    }
    return 10 * power;
  }

  function frame(maximum, unit, minutes, label) {
    const plotWidth = Width - Margin.left - Margin.right;
    const plotHeight = Height - Margin.top - Margin.bottom;
    const chart = svg('svg', { viewBox: `0 0 ${Width} ${Height}`, role: 'img', 'aria-label': label });
    for (const fraction of [0, 0.5, 1]) {
      const y = Margin.top + plotHeight * (1 - fraction);
      chart.append(svg('line', { class: fraction ? 'grid' : 'axis', x1: Margin.left, x2: Width - Margin.right,
        y1: y, y2: y }));
      const text = svg('text', { x: Margin.left - 6, y: y + 4, 'text-anchor': 'end' });
      text.textContent = `${+(maximum * fraction).toPrecision(3)}${unit}`;
      chart.append(text);
    }
    minutes.forEach((minute, index) => {
      const date = new Date(minute.start);
      if (date.getMinutes() % 10 !== 0)
        return;
      const text = svg('text', { x: Margin.left + (index + 0.5) * plotWidth / minutes.length, y: Height - 6,
        'text-anchor': 'middle' });
      text.textContent = ovd.time(minute.start).clock.slice(0, 5);
      chart.append(text);
    });
    return { chart, x: (index) => Margin.left + index * plotWidth / minutes.length,
      step: plotWidth / minutes.length, y: (value) => Margin.top + plotHeight * (1 - value / maximum),
      bottom: Margin.top + plotHeight };
  }

  function eventsChart(minutes) {
    const maximum = niceCeiling(Math.max(...minutes.map((minute) => minute.events)));
    const box = frame(maximum, '', minutes, 'Events per minute');
    minutes.forEach((minute, index) => {
      const x = box.x(index) + 1;
      const width = Math.max(1, box.step - 2);
      const tip = svg('title');
      tip.textContent = `${ovd.time(minute.start).title}: ${minute.events} events, ${minute.failed} failed`;
      if (minute.events > 0) {
        box.chart.append(svg('rect', { class: 'bar-events', x, width, y: box.y(minute.events),
          height: box.bottom - box.y(minute.events) }, tip));
      }
      if (minute.failed > 0) {
        box.chart.append(svg('rect', { class: 'bar-failed', x, width, y: box.y(minute.failed),
          height: box.bottom - box.y(minute.failed) }));
      }
    });
    return box.chart;
  }

  function latencyChart(minutes) {
    const values = minutes.flatMap((minute) => minute.latency_ms ? [minute.latency_ms.p99] : []);
    const maximum = niceCeiling(Math.max(0, ...values));
    const box = frame(maximum, ' ms', minutes, 'Answer latency per minute');
    for (const [key, className] of [['median', 'line-median'], ['p99', 'line-p99']]) {
      // A minute without answers breaks the line.
      let path = '';
      let drawing = false;
      minutes.forEach((minute, index) => {
        if (!minute.latency_ms) {
          drawing = false;
          return;
        }
        const x = (box.x(index) + box.step / 2).toFixed(1);
        const y = box.y(minute.latency_ms[key]).toFixed(1);
        path += `${drawing ? 'L' : 'M'}${x} ${y} `;
        drawing = true;
        if (!minutes[index + 1] || !minutes[index + 1].latency_ms)
          path += `h0.1 `; // a lone minute still shows as a dot
      });
      if (path)
        box.chart.append(svg('path', { class: className, d: path.trim(), 'stroke-linecap': 'round' }));
    }
    return box.chart;
  }

  function message(text) {
    view.body.replaceChildren(ovd.el('p', { class: 'empty', id: 'plot-empty' }, text));
  }

  async function load() {
    let activity;
    try {
      activity = await ovd.api('/api/v1/activity');
    } catch (error) {
      if (!view)
        return;
      if (error.status === 404)
        message('No data yet.');
      else if (error.status !== 401)
        message(`The activity could not be read: ${error.message}`);
      clearTimeout(timer);
      timer = setTimeout(load, RefreshMs);
      return;
    }
    if (!view)
      return;
    const minutes = (activity && activity.minutes) || [];
    if (!minutes.some((minute) => minute.events > 0)) {
      message('No data yet: no event in the last hour.');
    } else {
      const total = minutes.reduce((sum, minute) => sum + minute.events, 0);
      view.body.replaceChildren(
        ovd.el('h2', {}, `Events per minute (${total} in the last hour)`),
        ovd.el('div', { class: 'legend' },
          ovd.el('span', {}, ovd.el('span', { class: 'swatch events' }), 'events'),
          ovd.el('span', {}, ovd.el('span', { class: 'swatch failed' }), 'failed')),
        eventsChart(minutes),
        ovd.el('h2', {}, 'Answer latency'),
        ovd.el('div', { class: 'legend' },
          ovd.el('span', {}, ovd.el('span', { class: 'swatch latency' }), 'median (solid), 99th percentile (dashed)')),
        latencyChart(minutes));
    }
    // A page shown again while a request ran keeps one timer, not two.
    clearTimeout(timer);
    timer = setTimeout(load, RefreshMs);
  }

  function mount(element) {
    view = { body: ovd.el('section', { class: 'panel plot', id: 'plot' }) };
    element.append(ovd.el('div', { class: 'toolbar' }, ovd.el('h1', {}, 'Plot'),
      ovd.el('span', { class: 'hint' }, 'the last hour, by minute')), view.body);
    load();
  }

  function unmount() {
    view = null;
    clearTimeout(timer);
  }

  ovd.addPage({ id: 'plot', title: 'Plot', order: 60, mount, unmount });
})();
