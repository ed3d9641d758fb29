import { invoke } from "../bridge";
import { MICROPHONE_KEY } from "../recording";
import { icon } from "../icons";
import { attempt, errorText, h, toast } from "../ui";

// Stored beside the microphone: the back end forgets the silence stop at exit.
const AUTO_STOP_KEY = "auto_stop_seconds";

const LANGUAGES: Array<[string, string]> = [
  ["auto", "Detect automatically"],
  ["zh", "Chinese (Mandarin)"],
  ["yue", "Cantonese"],
  ["en", "English"],
  ["ja", "Japanese"],
  ["ko", "Korean"],
];

const MODIFIERS: Array<[keyof KeyboardEvent, string]> = [
  ["ctrlKey", "Ctrl"],
  ["altKey", "Alt"],
  ["shiftKey", "Shift"],
  ["metaKey", "Win"],
];

// The keys the keyboard hook can fire on, beside Space.
const SHORTCUT_LETTERS = "QWERASDFZXCV";

// What a key press inside a shortcut field means: a shortcut the keyboard
// hook can fire (one modifier and one of its keys), one it cannot, or nothing
// yet (a modifier alone).
export function shortcutFromKey(e: KeyboardEvent): { shortcut: string; fires: boolean } | null {
  const held = MODIFIERS.filter(([k]) => e[k]).map(([, name]) => name);
  let key = "";
  if (/^Key[A-Z]$/.test(e.code)) key = e.code.slice(3);
  else if (/^Digit[0-9]$/.test(e.code)) key = e.code.slice(5);
  else if (e.code === "Space") key = "Space";
  else if (!["Control", "Alt", "Shift", "Meta", "OS"].some((m) => e.key.startsWith(m))) key = e.key.length === 1 ? e.key.toUpperCase() : e.key;
  if (!key) return null;
  const shortcut = [...held, key].join("+");
  return { shortcut, fires: held.length === 1 && (key === "Space" || (key.length === 1 && SHORTCUT_LETTERS.includes(key))) };
}

// The back end starts with its default silence stop; give it the user's.
export async function applyStoredAutoStop(): Promise<void> {
  const v = await invoke<string>("load_secure_data", { key: AUTO_STOP_KEY }).catch(() => "");
  const seconds = Number(v);
  if (v && Number.isInteger(seconds) && seconds > 0) await invoke("set_auto_stop_duration", { duration: seconds }).catch(() => {});
}

function changed(): void {
  document.dispatchEvent(new Event("preferences-changed"));
}

function row(title: string, help: string, control: HTMLElement): HTMLElement {
  return h("div.setting-row", {}, h("div.min-w-0.flex-1", {}, h("div.setting-title", {}, title), h("div.setting-help", {}, help)), control);
}

function shortcutInput(id: string, hint: HTMLElement): HTMLInputElement {
  const input = h("input.input.shortcut-input", { id, readonly: true, spellcheck: "false" });
  let before = "";
  input.addEventListener("focus", () => {
    before = input.value;
    input.placeholder = "Press a modifier and a key…";
    input.value = "";
  });
  input.addEventListener("blur", () => {
    if (!input.value) input.value = before;
  });
  input.addEventListener("keydown", (e) => {
    if (e.key === "Tab") return;
    e.preventDefault();
    if (e.key === "Escape") return input.blur();
    const s = shortcutFromKey(e);
    if (!s) return;
    if (!s.fires) {
      hint.textContent = `${s.shortcut} cannot be used: hold one of Ctrl, Alt, Shift or Win and press Space or one of ${SHORTCUT_LETTERS.split("").join(" ")}.`;
      hint.classList.remove("hidden");
      return;
    }
    hint.classList.add("hidden");
    input.value = s.shortcut;
    input.dispatchEvent(new Event("change"));
    input.blur();
  });
  return input;
}

export function settingsView(): HTMLElement {
  // Shortcuts
  const hint = h("div.alert.alert-warn.hidden", { id: "shortcut-hint" });
  const record = shortcutInput("shortcut-record", hint);
  const capture = shortcutInput("shortcut-capture", hint);
  const saveShortcuts = async () => {
    if (!record.value || !capture.value) return;
    if (record.value.toLowerCase() === capture.value.toLowerCase()) {
      toast("The two shortcuts must differ", "error");
      return;
    }
    const ok = await attempt("Could not save the shortcuts", () => invoke("set_shortcuts", { record: record.value, capture: capture.value }));
    if (ok !== undefined) {
      toast("Shortcuts saved", "success");
      changed();
    }
  };
  record.addEventListener("change", saveShortcuts);
  capture.addEventListener("change", saveShortcuts);
  invoke<{ record: string; capture: string }>("get_shortcuts").then(
    (s) => {
      record.value = s.record;
      capture.value = s.capture;
    },
    (e) => toast(`Could not read the shortcuts: ${errorText(e)}`, "error"),
  );

  // Microphone
  const mic = h("select.input", { id: "microphone" });
  const refreshMic = h("button.icon-btn", { type: "button", title: "Look for microphones again" }, icon("refresh", 15));
  const loadDevices = async () => {
    const [devices, chosen] = await Promise.all([
      invoke<Array<{ id: string; label: string }>>("get_audio_devices").catch((e) => {
        toast(`Could not list the microphones: ${errorText(e)}`, "error");
        return [] as Array<{ id: string; label: string }>;
      }),
      invoke<string>("load_secure_data", { key: MICROPHONE_KEY }).catch(() => ""),
    ]);
    mic.replaceChildren(h("option", { value: "" }, "System default"));
    for (const d of devices) mic.append(h("option", { value: d.label }, d.label));
    if (chosen && !devices.some((d) => d.label === chosen)) mic.append(h("option", { value: chosen }, `${chosen} (not connected)`));
    mic.value = chosen;
  };
  loadDevices();
  refreshMic.addEventListener("click", loadDevices);
  mic.addEventListener("change", async () => {
    const ok = await attempt("Could not remember the microphone", () => invoke("save_secure_data", { key: MICROPHONE_KEY, data: mic.value }));
    if (ok !== undefined) {
      toast(mic.value ? `Using ${mic.value}` : "Using the system default microphone", "success");
      changed();
    }
  });

  // Voice threshold
  const threshold = h("input.range", { id: "vad-threshold", type: "range", min: "0.05", max: "0.95", step: "0.05" });
  const thresholdValue = h("span.range-value", {}, "…");
  invoke<number>("get_vad_threshold").then(
    (v) => {
      threshold.value = String(v);
      thresholdValue.textContent = Number(v).toFixed(2);
    },
    (e) => toast(`Could not read the voice threshold: ${errorText(e)}`, "error"),
  );
  threshold.addEventListener("input", () => (thresholdValue.textContent = Number(threshold.value).toFixed(2)));
  threshold.addEventListener("change", () => attempt("Could not save the voice threshold", () => invoke("set_vad_threshold", { threshold: Number(threshold.value) })));

  // Language
  const language = h("select.input", { id: "primary-language" }, ...LANGUAGES.map(([v, label]) => h("option", { value: v }, label)));
  invoke<string>("get_primary_language").then(
    (v) => {
      if (!LANGUAGES.some(([code]) => code === v)) language.append(h("option", { value: v }, v));
      language.value = v;
    },
    (e) => toast(`Could not read the language: ${errorText(e)}`, "error"),
  );
  language.addEventListener("change", async () => {
    const ok = await attempt("Could not save the language", () => invoke("set_primary_language", { language: language.value }));
    if (ok !== undefined) toast("Language saved", "success");
  });

  // Silence stop
  const autoStop = h("input.input.input-number", { id: "auto-stop", type: "number", min: "1", max: "600", step: "1", value: "10" });
  invoke<string>("load_secure_data", { key: AUTO_STOP_KEY }).then((v) => {
    if (v) autoStop.value = v;
  }, () => {});
  autoStop.addEventListener("change", async () => {
    const seconds = Math.round(Number(autoStop.value));
    if (!Number.isFinite(seconds) || seconds < 1) {
      toast("The silence stop needs a whole number of seconds, at least 1", "error");
      return;
    }
    const ok = await attempt("Could not set the silence stop", () => invoke("set_auto_stop_duration", { duration: seconds }));
    if (ok !== undefined) {
      await attempt("Could not remember the silence stop", () => invoke("save_secure_data", { key: AUTO_STOP_KEY, data: String(seconds) }));
      toast(`Recording stops after ${seconds} s of silence`, "success");
    }
  });

  // Start-up
  const silent = h("input.switch", { id: "silent-start", type: "checkbox", role: "switch" });
  invoke<boolean>("get_silent_start").then(
    (v) => (silent.checked = v === true),
    (e) => toast(`Could not read the start-up setting: ${errorText(e)}`, "error"),
  );
  silent.addEventListener("change", async () => {
    const ok = await attempt("Could not save the start-up setting", () => invoke("set_silent_start", { enable: silent.checked }));
    if (ok === undefined) silent.checked = !silent.checked;
  });

  // Folders
  const folder = (id: string, getter: string, setter: string, what: string, after?: () => void) => {
    const input = h("input.input.font-mono.text-xs", { id, spellcheck: "false" });
    const save = h("button.btn.btn-soft.btn-sm", { type: "button" }, "Save");
    const load = () =>
      invoke<string>(getter).then(
        (v) => (input.value = v),
        (e) => toast(`Could not read the ${what}: ${errorText(e)}`, "error"),
      );
    load();
    save.addEventListener("click", async () => {
      const path = input.value.trim();
      if (!path) {
        toast(`Enter a folder for the ${what}`, "error");
        return;
      }
      const ok = await attempt(`Could not change the ${what}`, () => invoke(setter, { path }));
      if (ok !== undefined) {
        toast(`The ${what} is now ${path}`, "success");
        after?.();
      }
      load();
    });
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") save.click();
    });
    return h("div.flex.gap-2.w-full", {}, input, save);
  };

  return h(
    "section.view",
    { "data-view": "settings" },
    h("header.view-header", {}, h("h1.font-display.view-title", {}, "Settings"), h("p.text-sm.text-slate-500", {}, "Changes are saved at once.")),
    h(
      "div.glass-card.card",
      {},
      h("h2.card-title", {}, "Shortcuts"),
      row("Start / stop dictation", "Works in every application. Backspace, Delete or Space also stop a dictation.", record),
      row("Capture selection", "Copies the text selected in the application in front.", capture),
      hint,
    ),
    h(
      "div.glass-card.card",
      {},
      h("h2.card-title", {}, "Recognition"),
      row("Microphone", "Used for every new dictation.", h("div.flex.gap-2.items-center", {}, mic, refreshMic)),
      row("Language", "The language you speak most.", language),
      row("Voice threshold", "Higher ignores more background noise; lower catches quiet speech.", h("div.flex.gap-2.items-center", {}, threshold, thresholdValue)),
      row("Silence stop", "Seconds without speech after which a dictation ends.", h("div.flex.gap-2.items-center", {}, autoStop, h("span.text-sm.text-slate-500", {}, "s"))),
    ),
    h(
      "div.glass-card.card",
      {},
      h("h2.card-title", {}, "Application"),
      row("Start hidden", "Stay in the tray when Speak Murmel starts.", silent),
      h("div.setting-stack", {}, h("div.setting-title", {}, "Data folder"), h("div.setting-help", {}, "Recordings and saved preferences."), folder("data-path", "get_data_path", "set_data_path", "data folder")),
      h(
        "div.setting-stack",
        {},
        h("div.setting-title", {}, "Model folder"),
        h("div.setting-help", {}, "Holds sensevoice/ and vad/."),
        folder("model-path", "get_model_path", "set_model_path", "model folder", () => document.dispatchEvent(new Event("model-folder"))),
      ),
    ),
  );
}
