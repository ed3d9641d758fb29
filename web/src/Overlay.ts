import "./overlay.css";
import { invoke, listen } from "./bridge";
import { followRecording, toggleRecording } from "./recording";
import { errorText, h } from "./ui";

const BARS = 7;
// Each bar's share of the level, so that the strip looks like a voice.
const SHAPE = [0.55, 0.8, 1, 0.9, 1, 0.8, 0.55];

function setWindow(visible: boolean): void {
  invoke(visible ? "plugin:window|show" : "plugin:window|hide", { label: "overlay" }).catch(() => {});
}

export function mountOverlay(root: HTMLElement): void {
  document.documentElement.classList.add("overlay-window");
  const bars = Array.from({ length: BARS }, (_, i) =>
    h("span.bar-slot", {}, h("span.bar.animate-wave", { style: `animation-delay:${(i * 0.11).toFixed(2)}s` })),
  );
  const time = h("span.overlay-time", {}, "0:00");
  const message = h("span.overlay-message");
  const strip = h(
    "div.overlay-strip",
    { id: "strip", "data-state": "idle" },
    h("span.overlay-dot", {}, h("span.overlay-dot-ping.animate-ping-slow"), h("span.overlay-dot-core")),
    h("span.overlay-bars", {}, ...bars),
    message,
    time,
  );
  root.append(h("div.overlay-view", {}, strip));
  // A click on the strip opens the main window (the strip never takes the focus itself).
  strip.title = "Open Speak Murmel";
  strip.addEventListener("click", () => {
    invoke("show_main_window").catch((e) => note(errorText(e), "error"));
  });

  let started = 0;
  let clock = 0;
  let noteTimer = 0;
  const tick = () => {
    const s = Math.floor((Date.now() - started) / 1000);
    time.textContent = `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
  };

  // The strip is on screen while a recording runs, and briefly for a note.
  const isRecording = followRecording((recording) => {
    clearInterval(clock);
    if (recording) {
      clearTimeout(noteTimer);
      started = Date.now();
      tick();
      clock = window.setInterval(tick, 500);
      strip.dataset.state = "recording";
      setWindow(true);
    } else if (strip.dataset.state !== "note") {
      strip.dataset.state = "idle";
      setLevel(0);
      setWindow(false);
    }
  });

  // A short note in the strip for what happened outside the main window.
  const note = (text: string, kind: "error" | "info") => {
    clearTimeout(noteTimer);
    message.textContent = text;
    message.title = text;
    strip.dataset.state = "note";
    strip.dataset.kind = kind;
    setWindow(true);
    noteTimer = window.setTimeout(() => {
      strip.dataset.state = isRecording() ? "recording" : "idle";
      if (!isRecording()) setWindow(false);
    }, kind === "error" ? 5000 : 1500);
  };

  function setLevel(level: number): void {
    // Speech RMS sits around 0.02-0.2; a square root spreads it over the bars.
    const v = Math.min(1, Math.sqrt(Math.max(0, level) * 6));
    // The transform itself, not a custom property the style sheet reads: WebKit
    // keeps memory for every change of an inline custom property, and levels
    // come ten times a second for as long as the program runs.
    bars.forEach((slot, i) => (slot.style.transform = `scaleY(${(0.7 + v * SHAPE[i] * 1.1).toFixed(3)})`));
  }
  listen<number | null>("audio-level", (level) => setLevel(typeof level === "number" && isFinite(level) ? level : 0));
  setLevel(0);

  // This page alone answers the shortcuts, so one key press acts once.
  listen("request-toggle-recording", () => {
    toggleRecording(isRecording(), true).catch((e) => note(errorText(e), "error"));
  });
  listen<string>("global-shortcut", (name) => {
    if (name !== "capture-selection") return;
    invoke<string>("capture_selection").then(
      (text) => note(text ? `Copied ${text.length} chars` : "Nothing selected", "info"),
      (e) => note(errorText(e), "error"),
    );
  });
}
