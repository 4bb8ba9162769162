// Shared by the lesson pages: the run's account, calls into window.external, the page log and the
// autopilot. Text from the program or a peer (names, chat, JSON) is always put in as text
// (textContent), never as markup: these pages hold window.external.
(function () {
  'use strict';
  const page = location.pathname;
  const lesson = { account: null, actions: {}, ready: null };
  window.lesson = lesson;

  lesson.el = function (id) { return document.getElementById(id); };

  // Appends one line of text to the element `id` (the page log by default).
  lesson.show = function (text, id) {
    const box = lesson.el(id || 'log');
    if (!box) return;
    const line = document.createElement('div');
    line.textContent = String(text);
    box.appendChild(line);
  };

  // Replaces the content of `id` with one line per entry, as text.
  lesson.lines = function (id, entries) {
    const box = lesson.el(id);
    if (!box) return;
    box.textContent = '';
    for (const entry of entries) lesson.show(entry, id);
  };

  // Sends one event to the web host while on autopilot. A beacon is delivered even when the page
  // navigates away right after (a login that leads to the next page). Beacons may arrive out of
  // order: "seq" counts this page's reports, so a test can tell which came first.
  // Whether the page is on autopilot is known once its account has arrived, which does not hold up
  // the page's load: the program may call the page before then. What the page reports meanwhile is
  // kept and sent after its load report.
  let sequence = 0;
  let early = [];
  function send(event, data) {
    const body = JSON.stringify(Object.assign({ event: event }, data || {}, { page: page, seq: ++sequence }));
    navigator.sendBeacon('/autopilot/report', new Blob([body], { type: 'application/json' }));
  }
  lesson.report = function (event, data) {
    if (early) early.push([event, data]);
    else if (lesson.account && lesson.account.autopilot) send(event, data);
  };

  // Calls window.external[name](...args) and reports it: { ok: true, result } or { ok: false, error }.
  // A failed call is also shown in the page log, with the reason the program gave.
  lesson.attempt = function (name, ...args) {
    const external = window.external;
    if (!external || typeof external[name] !== 'function') {
      lesson.show(name + ': not available');
      lesson.report('call', { call: name, error: 'not available' });
      return { ok: false, error: 'not available' };
    }
    try {
      const result = external[name](...args);
      lesson.report('call', { call: name, result: result === undefined ? null : result });
      return { ok: true, result: result };
    } catch (error) {
      const text = String(error.message);
      lesson.show(text.startsWith(name + ':') ? text : name + ': ' + text);
      lesson.report('call', { call: name, error: text });
      return { ok: false, error: text };
    }
  };

  // The same, returning the result, undefined on failure.
  lesson.call = function (name, ...args) { return lesson.attempt(name, ...args).result; };

  // The centre of element `id` in the page's viewport, [x, y]: where a test clicks it.
  lesson.actions.where = function (id) {
    const box = lesson.el(id).getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
  };

  // Field `id` as a test typing into it sees it: whether it has the keyboard, and its text.
  lesson.actions.field = function (id) {
    const field = lesson.el(id);
    return { focused: document.activeElement === field, value: field.value };
  };

  // JSON text from the program: the parsed value, or null for an empty or broken text.
  lesson.parse = function (text) {
    if (typeof text !== 'string' || text.trim() === '') return null;
    try { return JSON.parse(text); } catch (error) { lesson.show('not JSON: ' + text); return null; }
  };

  // A page function the program calls: reported, then run.
  lesson.expose = function (name, handler) {
    window[name] = function (...args) {
      lesson.report('called', { function: name, args: args.map(String) });
      return handler(...args);
    };
  };

  function runCommand(command) {
    let result;
    try {
      if (typeof command.call === 'string') {
        result = lesson.call(command.call, ...(command.args || []));
      } else if (typeof command.action === 'string' && Object.prototype.hasOwnProperty.call(lesson.actions, command.action)) {
        result = lesson.actions[command.action](...(command.args || []));
      } else {
        lesson.report('result', { id: command.id, error: 'unknown command' });
        return;
      }
      lesson.report('result', { id: command.id, result: result === undefined ? null : result });
    } catch (error) {
      lesson.report('result', { id: command.id, error: String(error.message) });
    }
  }

  function poll() {
    fetch('/autopilot/next?page=' + encodeURIComponent(page), { cache: 'no-store' }).then(function (response) {
      return response.status === 200 ? response.json() : null;
    }).then(function (command) {
      if (command) runCommand(command);
    }).catch(function () {}).finally(function () { setTimeout(poll, 100); });
  }

  lesson.ready = fetch('/lesson/account.json', { cache: 'no-store' }).then(function (response) {
    return response.json();
  }).then(function (account) {
    lesson.account = account;
    for (const field of document.querySelectorAll('[data-account]')) {
      const value = account[field.getAttribute('data-account')];
      if ('value' in field) field.value = value; else field.textContent = value;
    }
    const kept = early;
    early = null;
    lesson.report('load', { title: document.title });
    for (const [event, data] of kept) lesson.report(event, data);
    if (account.autopilot) poll();
    return account;
  }, function (error) {
    early = null; // no account: nothing is reported
    throw error;
  });
})();
