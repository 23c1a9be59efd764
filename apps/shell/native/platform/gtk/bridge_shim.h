#pragma once

namespace orlaya::platform::gtk {

// Runs in an isolated script world of the top frame only: the one place that can reach the
// native message handler. Frames embedded in the chrome never see it.
inline constexpr const char* kBridgeWorld = "orlaya-bridge";
inline constexpr const char* kBridgeHandler = "orlaya";

// Messages between the two worlds are plain strings "<id>|<json>" (objects do not cross worlds),
// split at the first "|" so no extra JSON pass is needed on either side.
inline constexpr const char* kIsolatedShim = R"JS((() => {
  const handler = window.webkit.messageHandlers.orlaya;
  document.addEventListener('orlaya-invoke', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('|');
    if (cut < 1) return;
    const id = detail.slice(0, cut);
    const reply = (text) => document.dispatchEvent(
      new CustomEvent('orlaya-reply', { detail: id + '|' + text }));
    handler.postMessage(detail.slice(cut + 1)).then(reply,
      (error) => reply(JSON.stringify({ error: String(error && error.message || error) })));
  });
})();)JS";

// The page-facing API in the chrome's own world: invoke() resolves with the command's JSON
// result or rejects with its error text; listen() returns a function that removes the listener.
inline constexpr const char* kPageShim = R"JS((() => {
  if (window.__ORLAYA__) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  document.addEventListener('orlaya-reply', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('|');
    const id = Number(detail.slice(0, cut));
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    const answer = JSON.parse(detail.slice(cut + 1));
    if (Object.prototype.hasOwnProperty.call(answer, 'error')) entry.reject(answer.error);
    else entry.resolve(answer.ok);
  });
  const invoke = (name, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    const payload = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    document.dispatchEvent(new CustomEvent('orlaya-invoke', { detail: id + '|' + payload }));
  });
  const listen = (event, fn) => {
    let set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    const entry = (payload) => fn(payload);
    set.add(entry);
    return () => { set.delete(entry); };
  };
  const deliver = (batch) => {
    for (const [event, payload] of batch) {
      const set = listeners.get(event);
      if (!set) continue;
      for (const fn of [...set]) {
        try { fn(payload); } catch (error) { console.error('[bridge]', event, error); }
      }
    }
  };
  Object.defineProperty(window, '__ORLAYA__', {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace orlaya::platform::gtk
