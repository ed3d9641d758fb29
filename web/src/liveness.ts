import { followRecording } from "./recording";

// Marks <html> "live" while the main window's endless animations run: always
// while a recording runs, so that what shows it moves wherever the focus is,
// and otherwise while the window is on screen and has the focus. The main
// sheet holds the idle decorations still when it is not live, so a window in
// the background, minimised or hidden draws no frames at rest.
export function followLiveness(): void {
  const root = document.documentElement;
  let recording = false;
  const update = () =>
    root.classList.toggle("live", recording || (document.visibilityState === "visible" && document.hasFocus()));
  window.addEventListener("focus", update);
  window.addEventListener("blur", update);
  document.addEventListener("visibilitychange", update);
  followRecording((r) => {
    recording = r;
    update();
  });
  update();
}
