import { h } from "./ui";

export interface Popup {
  element: HTMLElement;
  close(): void;
}

// A dialog over the dimmed window that scales in. Escape or a click beside it
// closes it when `dismissable`.
export function openPopup(content: HTMLElement, opts: { label: string; dismissable?: boolean; onClose?: () => void }): Popup {
  const card = h("div.popup", { role: "dialog", "aria-modal": "true", "aria-label": opts.label }, content);
  const backdrop = h("div.popup-backdrop", {}, card);
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    document.removeEventListener("keydown", onKey);
    backdrop.classList.add("popup-closing");
    setTimeout(() => backdrop.remove(), 200);
    opts.onClose?.();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" && opts.dismissable) close();
  };
  document.addEventListener("keydown", onKey);
  backdrop.addEventListener("click", (e) => {
    if (e.target === backdrop && opts.dismissable) close();
  });
  document.body.append(backdrop);
  return { element: card, close };
}
