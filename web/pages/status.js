'use strict';
// The status page: where the server listens, what it counted, the history's
// and the broker's state, and the program's last messages.
(function () {
  const RefreshMs = 2000;
  let view = null;
  let timer = null;

  const stateClass = (state) => ({
    listening: 'state-good', writing: 'state-good', connected: 'state-good',
    failed: 'state-bad', failing: 'state-bad', refused: 'state-bad',
  }[state] || 'state-warn');

  function card(title, ...content) {
    return ovd.el('section', { class: 'panel card' }, ovd.el('h2', {}, title), ...content);
  }

  function fields(pairs) {
    const list = ovd.el('dl', { class: 'fields' });
    for (const [name, value, className, title] of pairs) {
      if (value === undefined || value === null || value === '')
        continue;
      list.append(ovd.el('dt', {}, name), ovd.el('dd', { class: className, title }, String(value)));
    }
    return list;
  }

  function listenCard(listen) {
    const where = listen.address && listen.address.includes(':') ? `[${listen.address}]:${listen.port}`
      : `${listen.address}:${listen.port}`;
    return card('Listening',
      ovd.el('p', { class: `big ${stateClass(listen.state)}`, id: 'status-listen' },
        listen.state === 'listening' ? where : listen.state),
      fields([['Error', listen.error, 'state-bad'], ['Only from', listen.allowed_peers]]));
  }

  function countsCard(counts) {
    const last = ovd.time(counts.last_event);
    return card('Events',
      ovd.el('p', { class: 'big', id: 'status-events' }, String(counts.events)),
      fields([
        ['Scanners in flight', counts.connected],
        ['Answers not sent', counts.answers_not_sent, counts.answers_not_sent ? 'state-bad' : undefined],
        ['Connections', counts.accepted],
        ['Refused', counts.refused],
        ['Last event', last.text || 'none yet', undefined, last.title],
      ]));
  }

  function failuresCard(byResult) {
    const failed = Object.entries(byResult || {}).filter(([result, count]) => !ovd.isGoodResult(result) && count > 0);
    const total = failed.reduce((sum, [, count]) => sum + count, 0);
    return card('Failed',
      ovd.el('p', { class: `big ${total ? 'state-bad' : 'state-good'}` }, String(total)),
      failed.length ? fields(failed.map(([result, count]) => [ovd.resultText({ result }), count]))
        : ovd.el('p', { class: 'hint' }, 'No failed exchange.'));
  }

  function historyCard(history) {
    if (!history.enabled)
      return card('History', ovd.el('p', { class: 'big state-warn' }, 'off'));
    return card('History',
      ovd.el('p', { class: `big ${stateClass(history.state)}` }, history.state),
      fields([['Problem', history.problem, 'state-bad'], ['Written', history.written],
        ['Waiting', history.waiting], ['Lost', history.lost, history.lost ? 'state-bad' : undefined]]));
  }

  function brokerCard(mqtt) {
    if (!mqtt.enabled)
      return card('Broker', ovd.el('p', { class: 'big state-warn' }, 'off'));
    return card('Broker',
      ovd.el('p', { class: `big ${stateClass(mqtt.state)}` }, mqtt.state),
      fields([['', mqtt.text], ['Published', mqtt.published], ['Queued', mqtt.queued],
        ['Dropped', mqtt.dropped + (mqtt.refused || 0)]]));
  }

  function messagesPanel(messages) {
    const body = ovd.el('tbody', { id: 'status-messages' });
    for (const message of (messages || []).slice().reverse()) {
      const when = ovd.time(message.time);
      body.append(ovd.el('tr', { class: `level-${message.level}` },
        ovd.el('td', { class: 'mono', title: when.title }, when.text),
        ovd.el('td', {}, message.level),
        ovd.el('td', { class: 'wide' }, message.text)));
    }
    return ovd.el('section', { class: 'panel scroll' },
      ovd.el('table', {},
        ovd.el('thead', {}, ovd.el('tr', {}, ovd.el('th', {}, 'Time'), ovd.el('th', {}, 'Level'),
          ovd.el('th', {}, 'Message'))), body),
      (messages || []).length ? null : ovd.el('p', { class: 'empty' }, 'No message yet.'));
  }

  async function load() {
    try {
      const status = await ovd.api('/api/v1/status');
      if (!view)
        return;
      view.version.textContent = `Version ${status.version}, ${status.ready ? 'ready' : 'not ready'}`;
      view.cards.replaceChildren(listenCard(status.listen), countsCard(status.counts),
        failuresCard(status.counts.by_result), historyCard(status.history), brokerCard(status.mqtt));
      view.messages.replaceChildren(ovd.el('h2', {}, 'Last messages'), messagesPanel(status.messages));
    } catch (error) {
      if (error.status !== 401)
        ovd.problem(`The status could not be read: ${error.message}`);
      return;
    }
    if (view) {
      // A page shown again while a request ran keeps one timer, not two.
      clearTimeout(timer);
      timer = setTimeout(load, RefreshMs);
    }
  }

  function mount(element) {
    view = {
      version: ovd.el('span', { class: 'hint', id: 'status-version' }),
      cards: ovd.el('div', { class: 'cards', id: 'status-cards' }),
      messages: ovd.el('div', {}),
    };
    element.append(ovd.el('div', { class: 'toolbar' }, ovd.el('h1', {}, 'Status'), view.version),
      view.cards, view.messages);
    load();
  }

  function unmount() {
    view = null;
    clearTimeout(timer);
  }

  ovd.addPage({ id: 'status', title: 'Status', order: 50, mount, unmount });
})();
