'use strict';
// The history page: the filters of the window's history view (since, until,
// scanner, UID, action, result), one page at a time from the server, and
// the same filter as a CSV or JSON Lines download.
(function () {
  const PageSizes = [10, 50, 100, 500];
  const DefaultPageSize = 100;
  const results = ['answered', 'no_output', 'not_sent', 'bad_frame', 'truncated', 'timeout', 'bad_event', 'refused',
    'limit'];
  let view = null;
  let offset = 0;
  let loading = null;

  const columns = [
    { title: 'Received', time: (e) => e.time },
    { title: 'Scanner-ID', cell: (e) => e.scanner_id },
    { title: 'UID-Type', cell: (e) => e.uid_type },
    { title: 'UID', cell: (e) => e.uid, class: 'mono' },
    { title: 'Buttons', cell: (e) => e.buttons },
    { title: 'Action', cell: (e) => e.action },
    { title: 'Result', cell: (e) => ovd.resultText(e), class: 'result' },
  ];

  // The filter as the history routes take it; a time as UTC.
  function query() {
    const parameters = new URLSearchParams();
    for (const name of ['since', 'until']) {
      const value = view.fields[name].value;
      if (value)
        parameters.set(name, new Date(value).toISOString());
    }
    for (const name of ['scanner', 'uid', 'action', 'result']) {
      const value = view.fields[name].value.trim();
      if (value)
        parameters.set(name, value);
    }
    return parameters;
  }

  function renderRow(event) {
    const row = ovd.el('tr', { class: ovd.isGoodResult(event.result) ? undefined : 'failed',
      title: ovd.isGoodResult(event.result) ? undefined : ovd.resultText(event) });
    for (const column of columns) {
      if (column.time) {
        const when = ovd.time(column.time(event));
        row.append(ovd.el('td', { class: 'mono', title: when.title }, when.day ? `${when.day} ${when.text}` : ''));
      } else {
        row.append(ovd.el('td', { class: column.class }, column.cell(event) || ''));
      }
    }
    return row;
  }

  function showOff(message) {
    view.off.textContent = `${message}: no event is kept, so there is nothing to search.`;
    view.off.hidden = false;
    view.room.hidden = true;
  }

  async function load() {
    if (!view)
      return;
    if (loading)
      loading.abort();
    const asking = new AbortController();
    loading = asking;
    const parameters = query();
    for (const [format, link] of Object.entries(view.downloads))
      link.href = `/api/v1/history.${format}?${parameters}`;
    const limit = Number(view.size.value);
    parameters.set('limit', String(limit));
    parameters.set('offset', String(offset));
    view.status.textContent = 'Searching…';
    let page;
    try {
      page = await ovd.api(`/api/v1/history?${parameters}`, { signal: asking.signal });
    } catch (error) {
      if (error.name === 'AbortError' || !view)
        return;
      if (error.status === 404)
        showOff(error.message);
      else
        view.status.textContent = `Not searched: ${error.message}`;
      return;
    } finally {
      if (loading === asking)
        loading = null;
    }
    if (!view || asking.signal.aborted)
      return;
    const events = page.events || [];
    view.body.replaceChildren(...events.map(renderRow));
    view.empty.hidden = events.length > 0;
    view.status.textContent = events.length
      ? `${page.offset + 1}\u2013${page.offset + events.length} of ${page.total}` : `0 of ${page.total}`;
    view.newer.disabled = page.offset === 0;
    view.older.disabled = page.offset + events.length >= page.total;
  }

  function search() {
    offset = 0;
    load();
  }

  function turn(pages) {
    offset = Math.max(0, offset + pages * Number(view.size.value));
    load();
  }

  function mount(element) {
    const input = (name, attributes) => ovd.el('input', Object.assign({ id: `history-${name}`, name }, attributes));
    const fields = {
      since: input('since', { type: 'datetime-local', step: 1 }),
      until: input('until', { type: 'datetime-local', step: 1, title: 'Events before this time' }),
      scanner: input('scanner', { type: 'text', size: 10 }),
      uid: input('uid', { type: 'text', size: 16, spellcheck: 'false' }),
      action: input('action', { type: 'text', size: 12, title: 'A part of the action text' }),
      result: ovd.el('select', { id: 'history-result', name: 'result' }, ovd.el('option', { value: '' }, 'Any'),
        ...results.map((result) => ovd.el('option', { value: result }, ovd.resultText({ result })))),
    };
    const labels = { since: 'Since', until: 'Until', scanner: 'Scanner', uid: 'UID', action: 'Action',
      result: 'Result' };
    const size = ovd.el('select', { id: 'history-size', 'aria-label': 'Events per page' },
      ...PageSizes.map((count) => ovd.el('option', { value: count, selected: count === DefaultPageSize },
        `${count} per page`)));
    view = {
      fields,
      size,
      body: ovd.el('tbody', { id: 'history-body' }),
      empty: ovd.el('p', { id: 'history-empty', class: 'empty', hidden: true }, 'No event matches.'),
      status: ovd.el('span', { id: 'history-range', class: 'hint' }),
      newer: ovd.el('button', { type: 'button', id: 'history-newer', disabled: true, onclick: () => turn(-1) },
        'Newer'),
      older: ovd.el('button', { type: 'button', id: 'history-older', disabled: true, onclick: () => turn(1) },
        'Older'),
      downloads: {
        csv: ovd.el('a', { id: 'history-csv', download: 'history.csv' }, 'CSV'),
        jsonl: ovd.el('a', { id: 'history-jsonl', download: 'history.jsonl' }, 'JSON Lines'),
      },
      off: ovd.el('p', { id: 'history-off', class: 'empty', hidden: true }),
    };
    const form = ovd.el('form', { id: 'history-filter', class: 'toolbar' },
      ...Object.entries(fields).map(([name, field]) =>
        ovd.el('label', { for: field.id }, labels[name], ' ', field)),
      ovd.el('button', { type: 'submit', id: 'history-search', class: 'primary' }, 'Search'));
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      search();
    });
    fields.result.addEventListener('change', search);
    size.addEventListener('change', search);
    const head = ovd.el('tr', {}, ...columns.map((column) => ovd.el('th', { scope: 'col' }, column.title)));
    view.room = ovd.el('div', {},
      form,
      ovd.el('div', { class: 'toolbar' }, view.newer, view.older, view.status, ovd.el('span', { class: 'spacer' }),
        size, 'Download:', view.downloads.csv, view.downloads.jsonl),
      ovd.el('div', { class: 'panel scroll' },
        ovd.el('table', { id: 'history-table' }, ovd.el('thead', {}, head), view.body), view.empty));
    element.append(ovd.el('div', { class: 'toolbar' }, ovd.el('h1', {}, 'History')), view.off, view.room);
    offset = 0;
    start();
  }

  // A history that is off is said in one line, without a failed request.
  async function start() {
    let status;
    try {
      status = await ovd.api('/api/v1/status');
    } catch (error) {
      if (view && error.status !== 401)
        view.status.textContent = `Not searched: ${error.message}`;
      return;
    }
    if (!view)
      return;
    if (status.history && !status.history.enabled)
      showOff('The history is off ([History] Enabled=false)');
    else
      load();
  }

  function unmount() {
    if (loading)
      loading.abort();
    loading = null;
    view = null;
  }

  ovd.addPage({ id: 'history', title: 'History', order: 40, mount, unmount });
})();
