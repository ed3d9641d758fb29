// The script injected into every page before its own scripts: the page's
// whole view of the program.
#pragma once

namespace murmel::gtk {

// Gives a page its calls into the program and its event listeners. A call goes out as {cmd, args}
// through the WebKit message handler, and the JSON text that comes back resolves or rejects the
// promise by its ok field. The script spells this handler name out itself, so both must change
// together.
inline constexpr const char* BRIDGE_HANDLER_NAME = "murmel";

// The first line keeps a second injection from dropping the listeners already added. Delivery
// walks a copy of the set, so a callback may unsubscribe while it runs, and one that throws does
// not stop the rest.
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
  const deliver = (event, payload) => {
    for (const cb of Array.from(listeners.get(event) || [])) {
      try { cb(payload); } catch (e) { console.error(e); }
    }
  };
  // Events wait until the page's own scripts have run and listened.
  let ready = document.readyState !== "loading";
  const held = [];
  if (!ready)
    document.addEventListener("DOMContentLoaded", () => {
      ready = true;
      for (const [event, payload] of held.splice(0)) deliver(event, payload);
    }, { once: true });
  Object.defineProperty(api, "__emit", {
    value(event, payload) {
      if (ready) deliver(event, payload);
      else held.push([event, payload]);
    },
  });
  Object.defineProperty(window, "__MURMEL__", { value: Object.freeze(api) });
})();)JS";

}  // namespace murmel::gtk
