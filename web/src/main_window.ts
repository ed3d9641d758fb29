import { listen } from "./bridge";
import { startRouter } from "./router";
import { icon } from "./icons";
import { h } from "./ui";
import { dictationView } from "./views/dictation";
import { modelsView, modelStatus, refreshModelStatus } from "./views/models";
import { applyStoredAutoStop, settingsView } from "./views/settings";
import { followRecording } from "./recording";

const NAV = [
  { path: "/", label: "Dictation", icon: "mic" },
  { path: "/models", label: "Models", icon: "cube" },
  { path: "/settings", label: "Settings", icon: "sliders" },
];

export function mountMainWindow(root: HTMLElement): void {
  document.documentElement.classList.add("main-window");
  const links = NAV.map((n) =>
    h("a.nav-link", { href: `#${n.path}`, "data-path": n.path }, h("span.nav-icon", {}, icon(n.icon, 18)), h("span", {}, n.label)),
  );
  const dot = h("span.status-dot");
  const statusText = h("span.text-xs.text-slate-500.truncate", {}, "Checking models…");
  const recBadge = h("span.rec-badge.hidden", {}, h("span.rec-badge-dot.animate-pulse"), "REC");
  const outlet = h("main.outlet.no-scrollbar");

  root.append(
    h(
      "div.shell",
      {},
      h("div.blob.blob-indigo"),
      h("div.blob.blob-emerald"),
      h(
        "aside.sidebar",
        {},
        h(
          "div.brand",
          {},
          h("div.brand-mark", {}, "M"),
          h("div", {}, h("div.font-display.brand-name", {}, "Speak Murmel"), h("div.text-xs.text-slate-400", {}, "Offline voice typing")),
        ),
        h("nav.nav", {}, ...links),
        h("div.flex-1"),
        recBadge,
        h("div.sidebar-status", { id: "model-status" }, dot, statusText),
      ),
      outlet,
    ),
  );

  const drawStatus = () => {
    const s = modelStatus();
    dot.className = "status-dot " + (s.loaded ? "bg-emerald-500 glow-emerald" : s.files ? "bg-amber-500 glow-amber" : "bg-rose-500 glow-rose");
    statusText.textContent = s.loaded ? "Models ready" : s.loading ? "Loading models…" : s.files ? "Models not loaded" : "Models missing";
  };
  document.addEventListener("model-status", drawStatus);
  refreshModelStatus();
  applyStoredAutoStop();

  followRecording((recording) => recBadge.classList.toggle("hidden", !recording));

  startRouter(
    outlet,
    [
      { path: "/", render: dictationView },
      { path: "/models", render: modelsView },
      { path: "/settings", render: settingsView },
    ],
    (path) => links.forEach((a) => a.classList.toggle("active", a.dataset.path === path || (path !== "/models" && path !== "/settings" && a.dataset.path === "/"))),
  );

  // A tray "show" brings the window back; keep the model state current then.
  document.addEventListener("visibilitychange", () => {
    if (!document.hidden) refreshModelStatus();
  });
  document.addEventListener("model-folder", () => refreshModelStatus());
  listen("models-loaded", () => refreshModelStatus());
  listen("models-error", () => refreshModelStatus());
}
