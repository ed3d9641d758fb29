// Views of the main window by URL fragment ("#/settings"); a change of view
// plays the `page` transition: the old view fades out upward, then the new
// one fades in from below.
export interface Route {
  path: string;
  render: () => HTMLElement;
}

const LEAVE_MS = 300;

export function currentPath(): string {
  const p = location.hash.replace(/^#/, "");
  return p === "" ? "/" : p;
}

export function startRouter(outlet: HTMLElement, routes: Route[], onChange: (path: string) => void): void {
  const cache = new Map<string, HTMLElement>();
  let shown: HTMLElement | null = null;
  let generation = 0;

  const view = (path: string): HTMLElement => {
    const route = routes.find((r) => r.path === path) ?? routes[0];
    let el = cache.get(route.path);
    if (!el) {
      el = route.render();
      cache.set(route.path, el);
    }
    return el;
  };

  const enter = (el: HTMLElement) => {
    el.classList.remove("page-leave-active", "page-leave-to");
    el.classList.add("page-enter-from", "page-enter-active");
    outlet.append(el);
    window.scrollTo(0, 0); // the document scrolls, so a view starts at its top
    void el.offsetWidth; // start from the enter-from state
    el.classList.remove("page-enter-from");
    setTimeout(() => el.classList.remove("page-enter-active"), LEAVE_MS);
  };

  const go = () => {
    const path = currentPath();
    const next = view(path);
    onChange(path);
    if (next === shown) return;
    const old = shown;
    shown = next;
    const mine = ++generation;
    if (!old) return enter(next);
    old.classList.remove("page-enter-active");
    old.classList.add("page-leave-active", "page-leave-to");
    setTimeout(() => {
      old.remove();
      old.classList.remove("page-leave-active", "page-leave-to");
      if (mine === generation) enter(next);
    }, LEAVE_MS);
  };
  window.addEventListener("hashchange", go);
  go();
}
