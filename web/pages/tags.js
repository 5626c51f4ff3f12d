'use strict';
// The tags page: the entries in effect with a search, the entry editor with
// the window's validation and previews (asked of the server as the user
// types), and the list as a CSV file both ways. Every change is in effect
// at once and saved as the entry's own lines of the INI file.
(function () {
  const PreviewDelayMs = 250;
  const types = [
    { value: '', text: 'Guess from the text' },
    { value: 'EPC', text: 'EPC' },
    { value: 'EPC+TID', text: 'EPC+TID' },
    { value: 'Barcode', text: 'Barcode' },
  ];
  let view = null;
  let entries = [];
  let editor = null;

  function matches(entry, text) {
    if (!text)
      return true;
    const wanted = text.toLowerCase();
    return [entry.uid, entry.action, entry.outputs].some((field) => (field || '').toLowerCase().includes(wanted));
  }

  function say(text, undo) {
    view.message.replaceChildren(text);
    if (undo)
      view.message.append(' ', ovd.el('button', { type: 'button', id: 'tags-undo', onclick: undo }, 'Undo'));
  }

  function renderList() {
    const text = view.search.value.trim();
    const shown = entries.filter((entry) => matches(entry, text));
    const rows = shown.map((entry) => {
      const row = ovd.el('tr', {},
        ovd.el('td', { class: 'mono' }, entry.uid),
        ovd.el('td', {}, entry.action_text),
        ovd.el('td', { class: 'wide', title: entry.action }, entry.outputs));
      if (ovd.canChange()) {
        row.append(ovd.el('td', {},
          ovd.el('button', { type: 'button', class: 'tag-edit', onclick: () => openEditor(entry) }, 'Edit…'), ' ',
          ovd.el('button', { type: 'button', class: 'tag-delete', onclick: () => remove(entry) }, 'Delete')));
      }
      return row;
    });
    view.body.replaceChildren(...rows);
    view.empty.hidden = shown.length > 0;
    view.empty.textContent = entries.length ? 'No entry holds that text.' : 'No tag has an action yet.';
    view.count.textContent = shown.length === entries.length ? `${entries.length} entries`
      : `${shown.length} of ${entries.length} entries`;
  }

  async function load() {
    try {
      const list = await ovd.api('/api/v1/tags');
      if (!view)
        return;
      entries = list || [];
      renderList();
    } catch (error) {
      if (error.status !== 401)
        ovd.problem(`The tags could not be read: ${error.message}`);
    }
  }

  const tagPath = (uid) => `/api/v1/tags/${encodeURIComponent(uid)}`;

  async function remove(entry) {
    try {
      await ovd.api(tagPath(entry.uid), { method: 'DELETE' });
      say(`Deleted ${entry.uid}.`, () => restore(entry));
    } catch (error) {
      say(`${entry.uid} not deleted: ${error.message}`);
    }
    load();
  }

  async function restore(entry) {
    try {
      await ovd.api(tagPath(entry.uid), { method: 'PUT', body: { action: entry.action } });
      say(`Restored ${entry.uid}.`);
    } catch (error) {
      say(`${entry.uid} not restored: ${error.message}`);
    }
    load();
  }

  // The editor: an entry in effect keeps its UID (delete it and add one to
  // change that); a new one takes what is typed.
  function openEditor(entry) {
    closeEditor();
    const field = (id, label, input) => ovd.el('label', { for: id }, label, ' ', input);
    const uid = ovd.el('input', { id: 'tag-uid', type: 'text', size: 28, autocomplete: 'off', spellcheck: 'false',
      readonly: !!entry });
    const type = ovd.el('select', { id: 'tag-type', disabled: !!entry },
      ...types.map((t) => ovd.el('option', { value: t.value }, t.text)));
    const action = ovd.el('input', { id: 'tag-action', type: 'text', size: 40, autocomplete: 'off',
      spellcheck: 'false', placeholder: 'Ok_LED-Green,0,10' });
    editor = {
      entry,
      uid,
      type,
      action,
      uidProblem: ovd.el('p', { id: 'tag-uid-problem', class: 'level-error', hidden: true }),
      actionProblem: ovd.el('p', { id: 'tag-action-problem', class: 'level-error', hidden: true }),
      outputs: ovd.el('dd', { id: 'tag-outputs' }),
      stored: ovd.el('dd', { id: 'tag-stored-uid', class: 'mono' }),
      ini: ovd.el('pre', { id: 'tag-ini', class: 'mono' }),
      frame: ovd.el('pre', { id: 'tag-frame', class: 'mono' }),
      notes: ovd.el('p', { id: 'tag-notes', class: 'hint' }),
      save: ovd.el('button', { type: 'button', id: 'tag-save', class: 'primary', disabled: true, onclick: save },
        'Save'),
      timer: null,
      asking: null,
      preview: null,
    };
    uid.value = entry ? entry.uid : '';
    action.value = entry ? entry.action : '';
    for (const input of [uid, action])
      input.addEventListener('input', schedulePreview);
    type.addEventListener('change', schedulePreview);
    const panel = ovd.el('section', { id: 'tag-editor', class: 'panel', 'aria-label': 'Tag entry' },
      ovd.el('h2', {}, entry ? `Edit ${entry.uid}` : 'New entry'),
      ovd.el('div', { class: 'toolbar' }, field('tag-uid', 'UID', uid), field('tag-type', 'Type', type)),
      editor.uidProblem,
      ovd.el('div', { class: 'toolbar' }, field('tag-action', 'Action', action)),
      editor.actionProblem,
      ovd.el('dl', { class: 'fields' },
        ovd.el('dt', {}, 'Stored as'), editor.stored,
        ovd.el('dt', {}, 'Outputs'), editor.outputs,
        ovd.el('dt', {}, 'INI lines'), ovd.el('dd', {}, editor.ini),
        ovd.el('dt', {}, 'Frame'), ovd.el('dd', {}, editor.frame)),
      editor.notes,
      ovd.el('div', { class: 'toolbar' }, editor.save,
        ovd.el('button', { type: 'button', id: 'tag-cancel', onclick: closeEditor }, 'Cancel')));
    editor.panel = panel;
    view.editorRoom.replaceChildren(panel);
    (entry ? action : uid).focus();
    askPreview();
  }

  function closeEditor() {
    if (editor) {
      clearTimeout(editor.timer);
      if (editor.asking)
        editor.asking.abort();
    }
    editor = null;
    if (view)
      view.editorRoom.replaceChildren();
  }

  // Save waits for the preview of what stands in the fields now.
  function schedulePreview() {
    editor.preview = null;
    editor.save.disabled = true;
    clearTimeout(editor.timer);
    editor.timer = setTimeout(askPreview, PreviewDelayMs);
  }

  function requestBody() {
    const body = { uid: editor.uid.value, action: editor.action.value };
    if (editor.type.value)
      body.uid_type = editor.type.value;
    return body;
  }

  async function askPreview() {
    const current = editor;
    if (!current)
      return;
    if (current.asking)
      current.asking.abort();
    const asking = new AbortController();
    current.asking = asking;
    let preview;
    try {
      preview = await ovd.api('/api/v1/tags/preview', { method: 'POST', body: requestBody(), signal: asking.signal });
    } catch (error) {
      if (error.name !== 'AbortError' && editor === current)
        current.notes.textContent = `No preview: ${error.message}`;
      return;
    }
    if (editor !== current || current.asking !== asking)
      return;
    current.asking = null;
    showPreview(current, preview);
  }

  function showPreview(current, preview) {
    current.preview = preview;
    current.uidProblem.textContent = preview.uid_problem;
    current.uidProblem.hidden = !preview.uid_problem;
    current.actionProblem.textContent = preview.action_problem;
    current.actionProblem.hidden = !preview.action_problem;
    current.stored.textContent = preview.uid ? `${preview.uid} (${preview.uid_type})` : '';
    current.outputs.textContent = preview.outputs;
    current.ini.textContent = preview.ini;
    current.frame.textContent = preview.frame ? preview.frame.match(/../g).join(' ') : 'none';
    const notes = [];
    if (!current.entry && preview.exists)
      notes.push(`An entry has the UID ${preview.uid} already: saving replaces its action.`);
    if (preview.uid === 'UNKNOWN')
      notes.push('UNKNOWN answers every tag that has no entry of its own.');
    if (!preview.frame && !preview.action_problem)
      notes.push("An action without '_' has no outputs: the scanner gets no answer for this tag.");
    current.notes.textContent = notes.join(' ');
    current.save.disabled = !!(preview.uid_problem || preview.action_problem);
  }

  async function save() {
    const current = editor;
    if (!current || !current.preview)
      return;
    const body = { action: current.action.value };
    if (current.type.value)
      body.uid_type = current.type.value;
    current.save.disabled = true;
    try {
      const saved = await ovd.api(tagPath(current.entry ? current.entry.uid : current.uid.value),
        { method: 'PUT', body });
      say(`Saved ${saved.uid}: ${saved.outputs}.`);
      closeEditor();
    } catch (error) {
      if (editor === current) {
        current.notes.textContent = `Not saved: ${error.message}`;
        current.save.disabled = false;
      }
    }
    load();
  }

  async function importFile(file) {
    let text;
    try {
      text = await file.text();
    } catch (error) {
      say(`${file.name} cannot be read: ${error.message}`);
      return;
    }
    let report;
    try {
      report = await ovd.api('/api/v1/tags.csv', { method: 'POST', body: text,
        headers: { 'Content-Type': 'text/csv' } });
    } catch (error) {
      say(`${file.name} not imported: ${error.message}`);
      load();
      return;
    }
    const lines = (report.refused || []).concat(report.notes || []);
    view.report.replaceChildren(
      ovd.el('h2', {}, `${report.taken} ${report.taken === 1 ? 'entry' : 'entries'} taken from ${file.name}.`),
      ...lines.map((line) => ovd.el('p', { class: 'level-warning' }, line)));
    view.report.hidden = false;
    load();
  }

  function mount(element) {
    const change = ovd.canChange();
    const file = ovd.el('input', { id: 'tags-file', type: 'file', accept: '.csv,text/csv', hidden: true });
    file.addEventListener('change', () => {
      if (file.files.length)
        importFile(file.files[0]);
      file.value = '';
    });
    view = {
      search: ovd.el('input', { id: 'tags-search', type: 'search', placeholder: 'Search UID, action, outputs',
        'aria-label': 'Search' }),
      count: ovd.el('span', { class: 'hint' }),
      body: ovd.el('tbody', { id: 'tags-body' }),
      empty: ovd.el('p', { class: 'empty', hidden: true }),
      message: ovd.el('p', { id: 'tags-message', class: 'hint', 'aria-live': 'polite' }),
      report: ovd.el('section', { id: 'tags-report', class: 'panel', hidden: true }),
      editorRoom: ovd.el('div'),
    };
    view.search.addEventListener('input', renderList);
    const head = ovd.el('tr', {}, ovd.el('th', { scope: 'col' }, 'UID'), ovd.el('th', { scope: 'col' }, 'Action'),
      ovd.el('th', { scope: 'col' }, 'Outputs'));
    if (change)
      head.append(ovd.el('th', { scope: 'col' }, ''));
    element.append(
      ovd.el('div', { class: 'toolbar' }, ovd.el('h1', {}, 'Tags'), view.search, view.count,
        ovd.el('span', { class: 'spacer' }),
        change ? ovd.el('button', { type: 'button', id: 'tags-add', class: 'primary', onclick: () => openEditor(null) },
          'Add…') : null,
        change ? ovd.el('button', { type: 'button', id: 'tags-import', onclick: () => file.click() },
          'Import CSV…') : null,
        file,
        ovd.el('a', { id: 'tags-export', href: '/api/v1/tags.csv', download: 'tags.csv' }, 'Export CSV')),
      view.message,
      view.editorRoom,
      view.report,
      ovd.el('div', { class: 'panel scroll' },
        ovd.el('table', { id: 'tags-table' }, ovd.el('thead', {}, head), view.body), view.empty));
    load();
  }

  function unmount() {
    closeEditor();
    view = null;
  }

  ovd.addPage({ id: 'tags', title: 'Tags', order: 30, mount, unmount });
})();
