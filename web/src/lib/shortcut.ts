// What a key press inside a shortcut field makes of the shortcut.

export interface KeyPress {
  code: string;
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIERS: Array<[keyof KeyPress, string]> = [
  ["ctrlKey", "Ctrl"],
  ["altKey", "Alt"],
  ["shiftKey", "Shift"],
  ["metaKey", "Win"],
];

// The keys the keyboard hook can fire on, beside Space.
export const SHORTCUT_LETTERS = "QWERASDFZXCV";

// The shortcut a key press names ("Ctrl+E"), and whether the keyboard hook
// can fire it (exactly one modifier and one of its keys); nothing yet while
// only modifiers are held.
export function shortcutFromKey(e: KeyPress): { shortcut: string; fires: boolean } | null {
  const held = MODIFIERS.filter(([k]) => e[k]).map(([, name]) => name);
  let key = "";
  if (/^Key[A-Z]$/.test(e.code)) key = e.code.slice(3);
  else if (/^Digit[0-9]$/.test(e.code)) key = e.code.slice(5);
  else if (e.code === "Space") key = "Space";
  else if (!["Control", "Alt", "Shift", "Meta", "OS"].some((m) => e.key.startsWith(m)))
    key = e.key.length === 1 ? e.key.toUpperCase() : e.key;
  if (!key) return null;
  const shortcut = [...held, key].join("+");
  return { shortcut, fires: held.length === 1 && (key === "Space" || (key.length === 1 && SHORTCUT_LETTERS.includes(key))) };
}

export function refusalText(shortcut: string): string {
  return `${shortcut} cannot be used: hold one of Ctrl, Alt, Shift or Win and press Space or one of ${SHORTCUT_LETTERS.split("").join(" ")}.`;
}
