'use strict';
// The shell of the pages: the registry of page modules, navigation by
// #hash, the API helper, the event stream and a few helpers the pages share.
// Every text from the server goes into the page as text, never as HTML.
(function () {
  const pages = [];
  let current = null;
  let session = null;
  let started = false;
  const eventHandlers = new Set();
  let eventStream = null;

  class ApiError extends Error {
    constructor(status, message) {
      super(message);
      this.status = status;
    }
  }

  // fetch() on the API: JSON in and out (text for other answers, null for
  // none), an ApiError for a failure; a 401 shows the sign-in form.
  async function api(path, options = {}) {
    const init = {
      method: options.method || 'GET',
      headers: Object.assign({ Accept: 'application/json' }, options.headers || {}),
      credentials: 'same-origin',
      cache: 'no-store',
      signal: options.signal,
    };
    if (options.body !== undefined) {
      init.body = typeof options.body === 'string' ? options.body : JSON.stringify(options.body);
      if (!init.headers['Content-Type'])
        init.headers['Content-Type'] = 'application/json';
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (error) {
      if (error.name === 'AbortError')
        throw error;
      throw new ApiError(0, 'the server cannot be reached');
    }
    if (response.status === 401 && !options.noSignIn) {
      signedOut();
      throw new ApiError(401, 'sign in first');
    }
    let data = null;
    if (response.status !== 204) {
      const type = response.headers.get('Content-Type') || '';
      data = type.includes('json') ? await response.json().catch(() => null) : await response.text();
    }
    if (!response.ok)
      throw new ApiError(response.status, (data && data.error) || `HTTP ${response.status}`);
    return data;
  }

  // An event stream whose `data:` lines go to onData as parsed JSON; it
  // reconnects after a failure, and onOpen runs at each (re)connection.
  // Returns {close()}.
  function stream(path, onData, onOpen) {
    let source = null;
    let timer = null;
    let closed = false;
    const connect = () => {
      source = new EventSource(path);
      source.onopen = () => onOpen && onOpen();
      source.onmessage = (message) => {
        let record;
        try {
          record = JSON.parse(message.data);
        } catch (error) {
          return;
        }
        onData(record);
      };
      source.onerror = () => {
        if (source.readyState !== EventSource.CLOSED)
          return; // the browser tries again by itself
        source.close();
        // A refused stream may mean a session that ended: ask, and sign in.
        timer = setTimeout(() => {
          api('/api/v1/session').then(() => { if (!closed) connect(); }, () => {});
        }, 2000);
      };
    };
    connect();
    return {
      close() {
        closed = true;
        clearTimeout(timer);
        if (source)
          source.close();
      },
    };
  }

  // The events as they are handled, for every page that wants them;
  // `onOpen` runs at each (re)connection, so that a page can fill in what it
  // missed. Returns the function that ends the subscription.
  function onEvent(handler, onOpen) {
    const entry = { handler, onOpen };
    eventHandlers.add(entry);
    return () => eventHandlers.delete(entry);
  }

  function openEvents() {
    if (eventStream)
      return;
    eventStream = stream('/api/v1/events/stream',
      (record) => eventHandlers.forEach((entry) => entry.handler(record)),
      () => eventHandlers.forEach((entry) => entry.onOpen && entry.onOpen()));
  }

  function closeEvents() {
    if (eventStream)
      eventStream.close();
    eventStream = null;
  }

  // el('td', {class: 'x', title: '…', onclick: f}, 'text', child, …):
  // strings become text nodes.
  function el(tag, attributes = {}, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      if (value === undefined || value === null || value === false)
        continue;
      if (name.startsWith('on'))
        element.addEventListener(name.slice(2), value);
      else if (name === 'class')
        element.className = value;
      else if (name === 'text')
        element.textContent = value;
      else
        element.setAttribute(name, value === true ? '' : value);
    }
    for (const child of children) {
      if (child !== undefined && child !== null)
        element.append(child);
    }
    return element;
  }

  const pad = (n, width = 2) => String(n).padStart(width, '0');

  // A time as the window shows it: local HH:MM:SS.mmm, the date in `title`.
  function time(iso) {
    const date = new Date(iso);
    if (!iso || isNaN(date))
      return { text: '', title: '' };
    const day = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
    const clock = `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
    return { text: `${clock}.${pad(date.getMilliseconds(), 3)}`, title: `${day} ${clock}`, day, clock };
  }

  // How an exchange ended, in the window's words.
  const resultWords = {
    answered: 'Answered',
    no_output: 'No output: the action has none',
    not_sent: 'Answer not sent',
    bad_frame: 'Bad frame',
    truncated: 'Truncated frame',
    timeout: 'No whole frame in time',
    bad_event: 'Not an event notification',
    refused: 'Refused: not in Listen.AllowFrom',
    limit: 'Refused: the connection limits are full',
  };

  function resultText(record) {
    let text = resultWords[record.result] || record.result || '';
    if (record.detail)
      text += `: ${record.detail}`;
    if (record.exchanges > 1)
      text += ` \u00d7${record.exchanges}`;
    return text;
  }

  const isGoodResult = (result) => result === 'answered' || result === 'no_output';

  // A line across the top for what the user must know: null hides it.
  function problem(text) {
    const banner = document.getElementById('problem');
    banner.textContent = text || '';
    banner.hidden = !text;
  }

  function renderNav() {
    const nav = document.getElementById('nav');
    nav.replaceChildren(...pages.map((page) => el('a', {
      href: `#${page.id}`,
      id: `nav-${page.id}`,
      'aria-current': current === page ? 'page' : undefined,
    }, page.title)));
  }

  function renderUser() {
    const user = document.getElementById('user');
    user.replaceChildren();
    if (!session)
      return;
    if (session.role !== 'full')
      user.append(el('span', { class: 'badge', title: 'This session reads, it changes nothing' }, 'read-only'));
    if (session.via === 'session')
      user.append(el('button', { type: 'button', id: 'signout', onclick: () => ovd.signIn.signOut() }, 'Sign out'));
  }

  function show(page) {
    if (current && current.unmount)
      current.unmount();
    current = page;
    const element = document.getElementById('page');
    element.replaceChildren();
    element.dataset.page = page ? page.id : '';
    renderNav();
    if (!page)
      return;
    document.title = `${page.title} \u2013 OrvikDemo`;
    page.mount(element);
  }

  function route() {
    if (!started)
      return;
    const id = decodeURIComponent(location.hash.slice(1));
    const page = pages.find((candidate) => candidate.id === id) || pages[0];
    if (page !== current)
      show(page);
  }

  // Page modules register themselves; the navigation lists them by `order`
  // (events 10, scanners 20, tags 30, history 40, status 50, plot 60).
  function addPage(page) {
    if (!page || !page.id || !page.title || typeof page.mount !== 'function')
      throw new Error('addPage needs {id, title, mount(element)}');
    pages.push(Object.assign({ order: 100 }, page));
    pages.sort((a, b) => a.order - b.order);
    renderNav();
    route();
  }

  // Asks who the user is; a 401 shows the sign-in form instead.
  async function start() {
    try {
      session = await api('/api/v1/session');
    } catch (error) {
      if (error.status !== 401)
        problem(`The server does not answer: ${error.message}`);
      return;
    }
    problem(null);
    document.getElementById('signin').hidden = true;
    document.getElementById('page').hidden = false;
    started = true;
    renderUser();
    openEvents();
    route();
  }

  // The session ended or never was: stop everything and show the form.
  function signedOut() {
    if (started) {
      show(null);
      closeEvents();
    }
    started = false;
    session = null;
    renderUser();
    document.getElementById('page').hidden = true;
    if (ovd.signIn)
      ovd.signIn.show();
  }

  const ovd = {
    ApiError,
    api,
    stream,
    onEvent,
    addPage,
    el,
    time,
    resultText,
    isGoodResult,
    problem,
    start,
    signedOut,
    get session() { return session; },
    // Controls that change state are enabled only for a full session.
    canChange: () => !!session && session.role === 'full',
    signIn: null,
  };
  window.ovd = ovd;

  window.addEventListener('hashchange', route);
  document.addEventListener('DOMContentLoaded', start);
})();
