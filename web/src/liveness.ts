// Marks <html> "live" while the window is on screen and has the focus. The
// main sheet holds every endless animation still otherwise, so a window in
// the background, minimised or hidden draws no frames.
export function followLiveness(): void {
  const root = document.documentElement;
  const update = () => root.classList.toggle("live", document.visibilityState === "visible" && document.hasFocus());
  window.addEventListener("focus", update);
  window.addEventListener("blur", update);
  document.addEventListener("visibilitychange", update);
  update();
}
