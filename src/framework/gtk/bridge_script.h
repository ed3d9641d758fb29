// The script injected into every page before its own scripts: the page's
// whole view of the program.
#pragma once

namespace murmel::gtk {

inline constexpr const char* BRIDGE_HANDLER_NAME = "murmel";

inline constexpr const char* BRIDGE_SCRIPT = R"JS((() => {
  if (window.__MURMEL__) return;
  const handler = window.webkit.messageHandlers.murmel;
  const listeners = new Map();
  const api = {
    invoke(cmd, args) {
      return handler.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args }).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
    },
    listen(event, cb) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return () => listeners.get(event).delete(cb);
    },
  };
  Object.defineProperty(api, "__emit", {
    value(event, payload) {
      for (const cb of Array.from(listeners.get(event) || [])) {
        try { cb(payload); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, "__MURMEL__", { value: Object.freeze(api) });
})();)JS";

}  // namespace murmel::gtk
