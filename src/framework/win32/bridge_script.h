// The script added to every document before its own scripts: the page's
// whole view of the program, over the runtime's message channel.
//
// Page to host: {"id": N, "cmd": NAME, "args": ANY}
// Host to page: {"id": N, "ok": true, "value": V} or {"id": N, "ok": false, "error": E}
//               {"event": NAME, "payload": P}        to the bridge's listeners
//               {"callback": H, "payload": P}        to window["_" + H]
#pragma once

namespace murmel::win32 {

inline constexpr const wchar_t* BRIDGE_SCRIPT = LR"JS((() => {
  if (window.__MURMEL__ || !window.chrome || !window.chrome.webview) return;
  const channel = window.chrome.webview;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  const emit = (event, payload) => {
    for (const cb of Array.from(listeners.get(event) || [])) {
      try { cb(payload); } catch (e) { console.error(e); }
    }
  };
  channel.addEventListener("message", (message) => {
    const m = message.data;
    if (!m || typeof m !== "object") return;
    if (typeof m.id === "number") {
      const call = pending.get(m.id);
      if (!call) return;
      pending.delete(m.id);
      if (m.ok) call.resolve(m.value); else call.reject(m.error);
    } else if (typeof m.event === "string") {
      emit(m.event, m.payload);
    } else if (typeof m.callback === "number") {
      const f = window["_" + m.callback];
      if (typeof f === "function") f(m.payload);
    }
  });
  const api = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        channel.postMessage({ id, cmd: String(cmd), args: args === undefined ? {} : args });
      });
    },
    listen(event, cb) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return () => listeners.get(event).delete(cb);
    },
  };
  Object.defineProperty(api, "__emit", { value: emit });
  Object.defineProperty(window, "__MURMEL__", { value: Object.freeze(api) });
})();)JS";

}  // namespace murmel::win32
