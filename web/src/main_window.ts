import { startRouter } from "./router";
import { icon } from "./icons";
import { h } from "./ui";
import { followLiveness } from "./liveness";
import { modelStatus, onModelStatus, refreshModelStatus } from "./model_status";
import { startDownloads } from "./downloads";
import { followRecording } from "./recording";
import { track } from "./usage";
import { dictationView } from "./views/dictation";
import { modelsView } from "./views/models";
import { applyStoredAutoStop, settingsView } from "./views/settings";
import { openGuideOnFirstRun } from "./views/guide";

const NAV = [
  { path: "/", label: "Dictation", icon: "mic" },
  { path: "/models", label: "Models", icon: "cube" },
  { path: "/settings", label: "Settings", icon: "sliders" },
];

export function mountMainWindow(root: HTMLElement): void {
  document.documentElement.classList.add("main-window");
  followLiveness();
  startDownloads();
  const links = NAV.map((n) =>
    h("a.nav-link", { href: `#${n.path}`, "data-path": n.path }, h("span.nav-icon", {}, icon(n.icon, 18)), h("span", {}, n.label)),
  );
  const dot = h("span.status-dot");
  const statusText = h("span.truncate", {}, "Checking models…");
  const recBadge = h("span.rec-badge.hidden", {}, h("span.rec-badge-dot.animate-pulse"), "REC");
  const outlet = h("main.outlet");

  root.append(
    h(
      "div.shell",
      {},
      h("div.blob.blob-indigo.blur-100"),
      h("div.blob.blob-emerald.blur-120"),
      h(
        "aside.sidebar",
        {},
        h(
          "div.brand",
          {},
          h("div.brand-mark", {}, "M"),
          h("div", {}, h("div.font-display.brand-name", {}, "Speak Murmel"), h("div.brand-tagline", {}, "Offline voice typing")),
        ),
        h("nav.nav", {}, ...links),
        h("div.flex-1"),
        recBadge,
        h("div.sidebar-status", { id: "model-status" }, dot, statusText),
      ),
      outlet,
    ),
  );

  onModelStatus(() => {
    const s = modelStatus();
    dot.className = "status-dot " + (s.loaded ? "bg-emerald-500 glow-emerald" : s.loading ? "bg-blue-500 glow-blue" : s.files ? "bg-amber-500 glow-amber" : "bg-rose-500 glow-rose");
    statusText.textContent = s.loaded ? "Models ready" : s.loading ? "Loading models…" : s.error ? "Models failed to load" : s.files ? "Models not loaded" : "No models yet";
  });
  applyStoredAutoStop();

  // A dictation's length is the one thing its usage event says of it.
  let startedAt = 0;
  followRecording((recording) => {
    recBadge.classList.toggle("hidden", !recording);
    if (recording) startedAt = performance.now();
    else if (startedAt) {
      track({ event: "dictation_finished", duration_seconds: (performance.now() - startedAt) / 1000 });
      startedAt = 0;
    }
  });
  track({ event: "app_started" });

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
  openGuideOnFirstRun();
}
