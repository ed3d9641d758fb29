// Small DOM helpers shared by the views.

type Child = Node | string | null | undefined | false;

// Builds an element: h("button.btn.btn-primary", { type: "button" }, "Save").
export function h<K extends keyof HTMLElementTagNameMap>(
  spec: K | `${K}.${string}` | `${K}#${string}`,
  attrs: Record<string, string | boolean | number | undefined> = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const [head, ...classes] = spec.split(".");
  const [tag, id] = head.split("#");
  const el = document.createElement(tag as K);
  if (id) el.id = id;
  if (classes.length) el.className = classes.join(" ");
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === false) continue;
    el.setAttribute(k, v === true ? "" : String(v));
  }
  for (const c of children) if (c) el.append(c);
  return el;
}

// A command's rejection is the back end's own message text.
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return JSON.stringify(e);
}

let toastBox: HTMLElement | null = null;

// Short-lived notes beside the navigation of the main window; errors stay longer.
export function toast(message: string, kind: "info" | "success" | "error" = "info"): void {
  if (!toastBox || !toastBox.isConnected) {
    toastBox = h("div.toasts", { role: "status", "aria-live": "polite" });
    document.body.append(toastBox);
  }
  const icon = kind === "error" ? "!" : kind === "success" ? "✓" : "i";
  const note = h(`div.toast.toast-${kind}.animate-slide-up`, {}, h("span.toast-icon", {}, icon), h("span", {}, message));
  toastBox.append(note);
  while (toastBox.childElementCount > 3) toastBox.firstElementChild?.remove();
  setTimeout(() => {
    note.classList.add("toast-out");
    setTimeout(() => note.remove(), 300);
  }, kind === "error" ? 6000 : 2500);
}

// Runs a command-backed action, showing its failure in clear words.
export async function attempt<T>(what: string, action: () => Promise<T>): Promise<T | undefined> {
  try {
    return await action();
  } catch (e) {
    toast(`${what}: ${errorText(e)}`, "error");
    return undefined;
  }
}

// The animated list: an item comes in from below...
export function listEnter(list: HTMLElement, item: HTMLElement, where: "first" | "last" = "first"): void {
  item.classList.add("anim-item", "anim-enter-from");
  if (where === "first") list.prepend(item);
  else list.append(item);
  void item.offsetWidth; // start from the enter-from state
  item.classList.remove("anim-enter-from");
}

// ...and leaves upward, fading, before it is removed.
export function listLeave(item: HTMLElement): void {
  item.classList.add("anim-leave-to");
  item.style.pointerEvents = "none";
  setTimeout(() => item.remove(), 500);
}

// Swaps two views of the same place: the shown one fades out, then the other
// fades in.
export function fadeSwap(out: HTMLElement, into: HTMLElement): void {
  const show = () => {
    into.classList.add("anim-view", "anim-view-out");
    into.classList.remove("hidden");
    void into.offsetWidth;
    into.classList.remove("anim-view-out");
  };
  if (out.classList.contains("hidden")) return show();
  out.classList.add("anim-view", "anim-view-out");
  setTimeout(() => {
    out.classList.add("hidden");
    out.classList.remove("anim-view-out");
    show();
  }, 500);
}
