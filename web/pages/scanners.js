'use strict';
// The scanners page: every scanner heard from, the one seen last first,
// refreshed as events arrive (at most once a second).
(function () {
  const RefreshMs = 1000;
  let view = null;
  let timer = null;
  let lastLoad = 0;
  let loadingNow = false;

  const columns = [
    { title: 'Scanner-ID', cell: (s) => s.scanner_id || '(none)' },
    { title: 'Peer', cell: (s) => s.peer, class: 'mono' },
    { title: 'First seen', time: (s) => s.first_seen },
    { title: 'Last seen', time: (s) => s.last_seen },
    { title: 'Events', cell: (s) => String(s.events), class: 'number' },
    { title: 'Failures', cell: (s) => String(s.failures), class: 'number', tip: failureTip },
    { title: 'Last result', cell: (s) => ovd.resultText({ result: s.last_result }) },
  ];

  function failureTip(scanner) {
    const parts = Object.entries(scanner.failures_by_result || {})
      .map(([result, count]) => `${ovd.resultText({ result })}: ${count}`);
    return parts.length ? parts.join('\n') : 'No failed exchange';
  }

  function renderRow(scanner) {
    const row = ovd.el('tr', { class: scanner.failures > 0 && !ovd.isGoodResult(scanner.last_result)
      ? 'failed' : undefined });
    for (const column of columns) {
      if (column.time) {
        const when = ovd.time(column.time(scanner));
        row.append(ovd.el('td', { class: 'mono', title: when.title }, when.text));
      } else {
        row.append(ovd.el('td', { class: column.class, title: column.tip ? column.tip(scanner) : undefined },
          column.cell(scanner) || ''));
      }
    }
    return row;
  }

  async function load() {
    if (!view || loadingNow)
      return;
    loadingNow = true;
    lastLoad = Date.now();
    try {
      const answer = await ovd.api('/api/v1/scanners');
      if (!view)
        return;
      const scanners = answer.scanners || [];
      view.body.replaceChildren(...scanners.map(renderRow));
      view.empty.hidden = scanners.length > 0;
      view.count.textContent = scanners.length === 1 ? '1 scanner' : `${scanners.length} scanners`;
    } catch (error) {
      if (error.status !== 401)
        ovd.problem(`The scanners could not be read: ${error.message}`);
    } finally {
      loadingNow = false;
    }
  }

  // Many events in a second make one request, at the end of that second.
  function onEvent() {
    if (!view || timer)
      return;
    timer = setTimeout(() => { timer = null; load(); }, Math.max(0, lastLoad + RefreshMs - Date.now()));
  }

  function mount(element) {
    const head = ovd.el('tr', {}, ...columns.map((column) =>
      ovd.el('th', { scope: 'col', class: column.class === 'number' ? 'number' : undefined }, column.title)));
    view = {
      body: ovd.el('tbody', { id: 'scanners-body' }),
      count: ovd.el('span', { class: 'hint' }),
      empty: ovd.el('p', { class: 'empty' }, 'No scanner heard from yet.'),
    };
    element.append(
      ovd.el('div', { class: 'toolbar' }, ovd.el('h1', {}, 'Scanners'), view.count),
      ovd.el('div', { class: 'panel scroll' },
        ovd.el('table', { id: 'scanners-table' }, ovd.el('thead', {}, head), view.body), view.empty));
    load();
  }

  function unmount() {
    view = null;
    clearTimeout(timer);
    timer = null;
  }

  ovd.onEvent(onEvent);
  ovd.addPage({ id: 'scanners', title: 'Scanners', order: 20, mount, unmount });
})();
