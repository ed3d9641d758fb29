import { test } from "node:test";
import assert from "node:assert/strict";
import { refusalText, shortcutFromKey, type KeyPress } from "../src/lib/shortcut";

const press = (code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

test("a key press names a shortcut, and says whether the keyboard hook can fire it", () => {
  const cases: Array<[KeyPress, { shortcut: string; fires: boolean } | null]> = [
    [press("KeyS", "s", { altKey: true }), { shortcut: "Alt+S", fires: true }],
    [press("KeyE", "e", { ctrlKey: true }), { shortcut: "Ctrl+E", fires: true }],
    [press("Space", " ", { metaKey: true }), { shortcut: "Win+Space", fires: true }],
    // The code names the key whatever the layout types (Alt+S on a German
    // layout may give "ß"; Shift changes the key's text).
    [press("KeyS", "ß", { altKey: true }), { shortcut: "Alt+S", fires: true }],
    [press("KeyD", "D", { shiftKey: true }), { shortcut: "Shift+D", fires: true }],
    // Keys the hook cannot fire on, or not exactly one modifier.
    [press("KeyK", "k", { ctrlKey: true }), { shortcut: "Ctrl+K", fires: false }],
    [press("Digit1", "1", { altKey: true }), { shortcut: "Alt+1", fires: false }],
    [press("KeyS", "s"), { shortcut: "S", fires: false }],
    [press("KeyS", "s", { ctrlKey: true, altKey: true }), { shortcut: "Ctrl+Alt+S", fires: false }],
    [press("F5", "F5", { altKey: true }), { shortcut: "Alt+F5", fires: false }],
    // A modifier alone is no shortcut yet.
    [press("AltLeft", "Alt", { altKey: true }), null],
    [press("ControlRight", "Control", { ctrlKey: true }), null],
  ];
  for (const [key, want] of cases) assert.deepEqual(shortcutFromKey(key), want, JSON.stringify(key));
});

test("a refused shortcut is told how to make one that works", () => {
  assert.equal(
    refusalText("Ctrl+K"),
    "Ctrl+K cannot be used: hold one of Ctrl, Alt, Shift or Win and press Space or one of Q W E R A S D F Z X C V.",
  );
});
