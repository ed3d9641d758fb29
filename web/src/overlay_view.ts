import { invoke, listen } from "./bridge";
import { followRecording, toggleRecording } from "./recording";

const BARS = 12;

export function mountOverlay(root: HTMLElement): void {
  document.documentElement.classList.add("overlay");
  root.innerHTML = `<div class="strip idle" id="strip"><span class="dot"></span><div class="bars" id="bars"></div></div>`;
  const strip = root.querySelector<HTMLElement>("#strip")!;
  const barsBox = root.querySelector<HTMLElement>("#bars")!;
  const bars: HTMLElement[] = [];
  for (let i = 0; i < BARS; i++) {
    const bar = document.createElement("span");
    bar.className = "bar";
    barsBox.append(bar);
    bars.push(bar);
  }
  const levels: number[] = new Array(BARS).fill(0);

  // The strip is on screen only while a recording runs.
  const isRecording = followRecording((recording) => {
    strip.className = recording ? "strip recording" : "strip idle";
    invoke(recording ? "plugin:window|show" : "plugin:window|hide", { label: "overlay" }).catch(() => {});
    if (!recording) {
      levels.fill(0);
      draw();
    }
  });

  function draw(): void {
    bars.forEach((bar, i) => (bar.style.height = `${Math.max(8, Math.min(100, levels[i] * 100))}%`));
  }
  listen<number | null>("audio-level", (level) => {
    levels.shift();
    levels.push(typeof level === "number" && isFinite(level) ? Math.max(0, Math.min(1, level)) : 0);
    draw();
  });
  draw();

  // Only this page answers the shortcuts, so one key press starts one recording.
  listen("request-toggle-recording", () => {
    toggleRecording(isRecording()).catch(() => {});
  });
  listen<string>("global-shortcut", (name) => {
    if (name === "capture-selection") invoke("capture_selection").catch(() => {});
  });
}
