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

// Short-lived notes in the corner of the main window; errors stay longer.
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

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1024 / 1024).toFixed(1)} MB`;
}
