'use strict';
// The events page (the start page): the live events, newest first, with the
// window's columns and a details pane for the selected row.
(function () {
  const MaxRows = 1000;
  // Scrolled further than this from the top, the table holds still.
  const PauseOffset = 4;

  const columns = [
    { title: 'Time', cell: (r) => ovd.time(r.time).text, tip: (r) => ovd.time(r.time).title, class: 'mono' },
    { title: 'Scanner-ID', cell: (r) => r.scanner_id },
    { title: 'UID-Type', cell: (r) => r.uid_type },
    { title: 'UID', cell: (r) => r.uid, class: 'mono' },
    { title: 'Buttons', cell: (r) => r.buttons },
    { title: 'Action', cell: actionText, class: 'wide' },
    { title: 'Peer', cell: (r) => r.peer, class: 'mono' },
    { title: 'Answer', cell: answerText, class: 'wide' },
    { title: 'Result', cell: ovd.resultText, class: 'wide result' },
  ];

  let rows = [];      // shown, newest first
  let pending = [];   // arrived while paused, newest first
  let selected = null;
  let view = null;    // the page's elements while mounted
  let loading = false;
  let arrivedWhileLoading = [];

  const failed = (record) => !ovd.isGoodResult(record.result);

  function peerHost(peer) {
    const colon = (peer || '').lastIndexOf(':');
    return colon > 0 ? peer.slice(0, colon).replace(/^\[|\]$/g, '') : peer || '';
  }

  // A failure before a notification was decoded has no action: the cell
  // says what went wrong and with whom, as the window's does.
  function actionText(record) {
    if (!record.action && failed(record))
      return `${ovd.resultText(record)} (${peerHost(record.peer)})`;
    return record.action;
  }

  function answerText(record) {
    if (!record.answer)
      return failed(record) ? '' : 'none';
    const words = record.answer_text || record.answer;
    return record.answer_sent ? words : `not sent: ${words}`;
  }

  const hexSpaced = (hex) => (hex || '').replace(/(..)(?=.)/g, '$1 ');

  function renderRow(record) {
    const row = ovd.el('tr', {
      class: failed(record) ? 'selectable failed' : 'selectable',
      title: failed(record) ? ovd.resultText(record) : undefined,
      'aria-selected': record === selected ? 'true' : 'false',
      onclick: () => select(record),
    });
    for (const column of columns) {
      row.append(ovd.el('td', { class: column.class, title: column.tip ? column.tip(record) : undefined },
        column.cell(record) || ''));
    }
    row.record = record;
    return row;
  }

  function renderDetails() {
    if (!view)
      return;
    const record = selected;
    if (!record) {
      view.details.replaceChildren(ovd.el('p', { class: 'empty' }, 'Select a row to see its event.'));
      return;
    }
    const when = ovd.time(record.time);
    let answer = 'none: the action has no outputs';
    if (!record.answer && failed(record))
      answer = 'none: the exchange failed';
    else if (record.answer)
      answer = record.answer_sent ? hexSpaced(record.answer)
        : `not sent: the connection failed before the answer was written (${hexSpaced(record.answer)})`;
    const fields = [
      ['Received', `${when.day} ${when.clock}.${when.text.slice(-3)}`],
      ['Result', ovd.resultText(record)],
      ['Reason', record.detail],
      ['Exchanges', record.exchanges > 1 ? String(record.exchanges) : undefined],
      ['Peer', record.peer],
      ['Scanner-ID', record.scanner_id],
      ['UID-Type', record.uid_type],
      ['UID', record.uid],
      ['Buttons', record.buttons],
      ['Action', record.action],
      ['Answer', answer],
      ['In words', record.answer ? record.answer_text : undefined],
    ];
    const list = ovd.el('dl', { class: 'fields' });
    for (const [name, value] of fields) {
      if (value === undefined || value === null || value === '')
        continue;
      list.append(ovd.el('dt', {}, name),
        ovd.el('dd', { class: name === 'Answer' || name === 'UID' ? 'mono' : undefined }, value));
    }
    view.details.replaceChildren(ovd.el('h2', {}, 'Details'), list);
  }

  function select(record) {
    selected = record;
    if (view) {
      for (const row of view.body.children)
        row.setAttribute('aria-selected', row.record === selected ? 'true' : 'false');
    }
    renderDetails();
  }

  function moveSelection(step) {
    if (!view || !rows.length)
      return;
    const at = rows.indexOf(selected);
    const next = rows[Math.max(0, Math.min(rows.length - 1, at < 0 ? 0 : at + step))];
    select(next);
    const row = [...view.body.children].find((candidate) => candidate.record === next);
    if (row)
      row.scrollIntoView({ block: 'nearest' });
  }

  const paused = () => !!view && view.scroll.scrollTop > PauseOffset;

  function renderStatus() {
    if (!view)
      return;
    view.newer.hidden = pending.length === 0;
    view.newer.textContent = `${pending.length} new`;
    view.count.textContent = rows.length === 1 ? '1 event' : `${rows.length} events`;
    view.empty.hidden = rows.length > 0;
  }

  function trim() {
    if (rows.length <= MaxRows)
      return;
    const dropped = rows.splice(MaxRows);
    if (dropped.includes(selected))
      select(null);
    if (view) {
      for (let i = 0; i < dropped.length; ++i)
        view.body.lastElementChild.remove();
    }
  }

  // Newest first; shown at once unless the user scrolled away from the top.
  function add(records) {
    if (paused()) {
      pending = records.concat(pending).slice(0, MaxRows);
      renderStatus();
      return;
    }
    rows = records.concat(rows);
    if (view)
      view.body.prepend(...records.map(renderRow));
    trim();
    renderStatus();
  }

  function resume() {
    if (!pending.length)
      return;
    const arrived = pending;
    pending = [];
    rows = arrived.concat(rows);
    if (view)
      view.body.prepend(...arrived.map(renderRow));
    trim();
    renderStatus();
  }

  function onEvent(record) {
    if (loading)
      arrivedWhileLoading.push(record);
    else
      add([record]);
  }

  // At each (re)connection of the stream: the recent events from the
  // server, and those that came through the stream meanwhile.
  async function fill() {
    loading = true;
    arrivedWhileLoading = [];
    let recent = [];
    try {
      recent = (await ovd.api(`/api/v1/events?limit=${MaxRows}`)).events || [];
    } catch (error) {
      if (error.status !== 401)
        ovd.problem(`The recent events could not be read: ${error.message}`);
    }
    loading = false;
    const known = new Set(recent.map((record) => JSON.stringify(record)));
    const streamed = arrivedWhileLoading.filter((record) => !known.has(JSON.stringify(record))).reverse();
    arrivedWhileLoading = [];
    rows = streamed.concat(recent).slice(0, MaxRows);
    pending = [];
    if (!rows.includes(selected))
      selected = null;
    if (view)
      render();
  }

  function clear() {
    rows = [];
    pending = [];
    select(null);
    if (view)
      view.body.replaceChildren();
    renderStatus();
  }

  function render() {
    view.body.replaceChildren(...rows.map(renderRow));
    renderStatus();
    renderDetails();
  }

  function mount(element) {
    const head = ovd.el('tr', {}, ...columns.map((column) => ovd.el('th', { scope: 'col' }, column.title)));
    view = {
      body: ovd.el('tbody', { id: 'events-body' }),
      newer: ovd.el('button', { type: 'button', id: 'events-newer', class: 'primary', hidden: true,
        title: 'Back to the newest events', onclick: () => { view.scroll.scrollTop = 0; resume(); } }),
      count: ovd.el('span', { class: 'hint', id: 'events-count' }),
      empty: ovd.el('p', { class: 'empty' }, 'No event yet: the events of the scanners show here as they come.'),
      details: ovd.el('section', { class: 'panel details', id: 'events-details', 'aria-live': 'polite' }),
    };
    view.scroll = ovd.el('div', {
      class: 'panel scroll', tabindex: '0', 'aria-label': 'Events, newest first',
      onscroll: () => { if (!paused()) resume(); },
      onkeydown: (event) => {
        if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
          event.preventDefault();
          moveSelection(event.key === 'ArrowDown' ? 1 : -1);
        } else if (event.key === 'Escape') {
          select(null);
        }
      },
    }, ovd.el('table', { id: 'events-table' }, ovd.el('thead', {}, head), view.body), view.empty);
    const toolbar = ovd.el('div', { class: 'toolbar' },
      ovd.el('h1', {}, 'Events'), view.count, view.newer, ovd.el('span', { class: 'spacer' }),
      ovd.el('button', { type: 'button', id: 'events-clear', title: 'Clear the table (the server keeps its events)',
        onclick: clear }, 'Clear'));
    element.append(ovd.el('div', { class: 'events' }, toolbar, view.scroll, view.details));
    render();
  }

  function unmount() {
    view = null;
    resume();
  }

  ovd.onEvent(onEvent, fill);
  ovd.addPage({ id: 'events', title: 'Events', order: 10, mount, unmount });
})();
