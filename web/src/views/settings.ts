import { invoke } from "../bridge";
import { MICROPHONE_KEY } from "../recording";
import { icon } from "../icons";
import { refusalText, shortcutFromKey } from "../lib/shortcut";
import { installation } from "../installation";
import { attempt, errorText, h, toast } from "../ui";
import { setUsageEvents, usageEventsEnabled } from "../usage";
import { checkForUpdate, currentVersion, installUpdate, updatesConfigured } from "../updates";
import type { UpdateOffer } from "../lib/update_feed";
import { openPopup } from "../popup";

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

// The back end starts with its default silence stop; give it the user's.
export async function applyStoredAutoStop(): Promise<void> {
  const v = await invoke<string>("load_secure_data", { key: AUTO_STOP_KEY }).catch(() => "");
  const seconds = Number(v);
  if (v && Number.isInteger(seconds) && seconds > 0) await invoke("set_auto_stop_duration", { duration: seconds }).catch(() => {});
}

function changed(): void {
  document.dispatchEvent(new Event("preferences-changed"));
}

// Reads a value for a control; a failure is said once, in a note.
function load<T>(what: string, read: Promise<T>, apply: (v: T) => void): void {
  read.then(apply, (e) => toast(`Could not read ${what}: ${errorText(e)}`, "error"));
}

function row(title: string, help: string, control: HTMLElement): HTMLElement {
  return h("div.setting-row", {}, h("div.min-w-0.flex-1", {}, h("div.setting-title", {}, title), h("div.setting-help", {}, help)), control);
}

function stack(title: string, help: string, control: HTMLElement): HTMLElement {
  return h("div.setting-stack", {}, h("div.setting-title", {}, title), h("div.setting-help", {}, help), control);
}

function toggle(id: string): HTMLInputElement {
  return h("input.switch", { id, type: "checkbox", role: "switch" });
}

function shortcutInput(id: string, hint: HTMLElement): HTMLInputElement {
  const input = h("input.input.shortcut-input", { id, readonly: true, spellcheck: "false" });
  let before = "";
  input.addEventListener("focus", () => {
    before = input.value;
    input.placeholder = "Press the keys";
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
      hint.textContent = refusalText(s.shortcut);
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

function shortcutsCard(): HTMLElement {
  const hint = h("div.alert.alert-warn.hidden", { id: "shortcut-hint" });
  const record = shortcutInput("shortcut-record", hint);
  const capture = shortcutInput("shortcut-capture", hint);
  const save = async () => {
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
  record.addEventListener("change", save);
  capture.addEventListener("change", save);
  load("the shortcuts", invoke<{ record: string; capture: string }>("get_shortcuts"), (s) => {
    record.value = s.record;
    capture.value = s.capture;
  });
  return h(
    "div.glass-card.card",
    {},
    h("h2.card-title", {}, "Shortcuts"),
    row("Start / stop dictation", "The text is pasted with Ctrl+V into the input that has the focus; terminals that paste with another key get a literal Ctrl+V. Backspace, Delete or Space also stop a dictation.", record),
    row("Capture selection", "Copies the text selected in the application in front.", capture),
    hint,
  );
}

function recognitionCard(): HTMLElement {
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

  const threshold = h("input.range", { id: "vad-threshold", type: "range", min: "0.05", max: "0.95", step: "0.05" });
  const thresholdValue = h("span.range-value", {}, "…");
  load("the voice threshold", invoke<number>("get_vad_threshold"), (v) => {
    threshold.value = String(v);
    thresholdValue.textContent = Number(v).toFixed(2);
  });
  threshold.addEventListener("input", () => (thresholdValue.textContent = Number(threshold.value).toFixed(2)));
  threshold.addEventListener("change", () => attempt("Could not save the voice threshold", () => invoke("set_vad_threshold", { threshold: Number(threshold.value) })));

  const language = h("select.input", { id: "primary-language" }, ...LANGUAGES.map(([v, label]) => h("option", { value: v }, label)));
  load("the language", invoke<string>("get_primary_language"), (v) => {
    if (!LANGUAGES.some(([code]) => code === v)) language.append(h("option", { value: v }, v));
    language.value = v;
  });
  language.addEventListener("change", async () => {
    const ok = await attempt("Could not save the language", () => invoke("set_primary_language", { language: language.value }));
    if (ok !== undefined) toast("Language saved", "success");
  });

  const autoStop = h("input.input.input-number", { id: "auto-stop", type: "number", min: "1", max: "600", step: "1", value: "10" });
  invoke<string>("load_secure_data", { key: AUTO_STOP_KEY }).then(
    (v) => {
      if (v) autoStop.value = v;
    },
    () => {},
  );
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

  return h(
    "div.glass-card.card",
    {},
    h("h2.card-title", {}, "Recognition"),
    row("Microphone", "Used for every new dictation.", h("div.flex.gap-2.items-center", {}, mic, refreshMic)),
    row("Language", "The language you speak most.", language),
    row("Voice threshold", "Higher ignores more background noise; lower catches quiet speech.", h("div.flex.gap-2.items-center", {}, threshold, thresholdValue)),
    row("Silence stop", "Seconds without speech after which a dictation ends.", h("div.flex.gap-2.items-center", {}, autoStop, h("span.text-sm.text-slate-600", {}, "s"))),
  );
}

function applicationCard(): HTMLElement {
  const silent = toggle("silent-start");
  load("the start-up setting", invoke<boolean>("get_silent_start"), (v) => (silent.checked = v === true));
  silent.addEventListener("change", async () => {
    const ok = await attempt("Could not save the start-up setting", () => invoke("set_silent_start", { enable: silent.checked }));
    if (ok === undefined) silent.checked = !silent.checked;
  });

  const login = toggle("start-at-login");
  load("whether Speak Murmel starts at login", invoke<boolean>("plugin:autostart|is_enabled"), (v) => (login.checked = v === true));
  login.addEventListener("change", async () => {
    const on = login.checked;
    const ok = await attempt(on ? "Could not turn on the start at login" : "Could not turn off the start at login", () =>
      invoke(on ? "plugin:autostart|enable" : "plugin:autostart|disable"),
    );
    if (ok === undefined) login.checked = !on;
  });

  const usage = toggle("usage-events");
  usageEventsEnabled().then((v) => (usage.checked = v));
  usage.addEventListener("change", async () => {
    const on = usage.checked;
    const ok = await attempt("Could not save the usage events setting", () => setUsageEvents(on));
    if (ok === undefined) usage.checked = !on;
  });

  return h(
    "div.glass-card.card",
    {},
    h("h2.card-title", {}, "Application"),
    row("Start at login", "Start Speak Murmel in the tray when you log in.", login),
    row("Start hidden", "Stay in the tray when Speak Murmel starts.", silent),
    row("Usage events", "Send usage events (see Privacy below): that the program started, that a dictation ended (its length only) and that a model was downloaded.", usage),
  );
}

function foldersCard(): HTMLElement {
  const folder = (id: string, getter: string, setter: string, what: string, after?: () => void) => {
    const input = h("input.input.font-mono.text-xs", { id, spellcheck: "false" });
    const save = h("button.btn.btn-soft.btn-sm", { type: "button" }, "Save");
    const read = () => load(`the ${what}`, invoke<string>(getter), (v) => (input.value = v));
    read();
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
      read();
    });
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") save.click();
    });
    return h("div.flex.gap-2.w-full", {}, input, save);
  };
  return h(
    "div.glass-card.card",
    { id: "folders" },
    h("h2.card-title", {}, "Folders"),
    stack("Model folder", "Holds sensevoice/ and vad/.", folder("model-path", "get_model_path", "set_model_path", "model folder", () => document.dispatchEvent(new Event("model-folder")))),
    stack("Data folder", "Recordings and saved preferences.", folder("data-path", "get_data_path", "set_data_path", "data folder")),
  );
}

function updatesCard(): HTMLElement {
  const version = h("span", { id: "current-version" }, "…");
  currentVersion().then(
    (v) => (version.textContent = v),
    () => (version.textContent = "unknown"),
  );
  const status = h("div.card-text", { id: "update-status" });
  const card = h("div.glass-card.card", { id: "updates" }, h("h2.card-title", {}, "Updates"), h("div.setting-title", {}, "Version ", version), status);
  if (!updatesConfigured()) {
    status.textContent = "Updates are not configured for this installation: it names no update feed (MURMEL_UPDATE_FEED), so Speak Murmel never looks for one.";
    return card;
  }
  const check = h("button.btn.btn-soft.btn-sm", { type: "button", id: "check-updates" }, "Check for updates");
  const result = h("div", { id: "update-result" });
  status.textContent = `Updates come from ${installation().updateFeed}, only when you check.`;
  card.append(h("div.mt-2", {}, check), result);
  check.addEventListener("click", async () => {
    check.disabled = true;
    result.replaceChildren(h("div.card-text.mt-2", {}, "Checking…"));
    try {
      const { current, offer } = await checkForUpdate();
      result.replaceChildren(offer ? offerView(offer) : h("div.alert.alert-info", { "data-update": "current" }, `You have the latest version (${current}).`));
    } catch (e) {
      result.replaceChildren(h("div.alert.alert-error", { "data-update": "check-failed" }, `Could not check for updates: ${errorText(e)}`));
    } finally {
      check.disabled = false;
    }
  });
  return card;
}

function offerView(offer: UpdateOffer): HTMLElement {
  const install = h("button.btn.btn-primary.btn-sm", { type: "button", id: "install-update" }, `Download and install ${offer.version}`);
  const box = h(
    "div.alert.alert-info",
    { "data-update": "available" },
    h("div.font-semibold", {}, `Version ${offer.version} is available.`),
    offer.notes ? h("div.mt-1", {}, offer.notes) : null,
    h("div.mt-2", {}, install),
  );
  install.addEventListener("click", () => confirmInstall(offer, box));
  return box;
}

// Asks once more in a dialog, then downloads and starts the installer there.
function confirmInstall(offer: UpdateOffer, box: HTMLElement): void {
  const bar = h("div.progress-fill");
  const note = h("div.popup-text", { id: "update-progress" }, "The installer is downloaded, then started once its signature checks out.");
  const outcome = h("div", { id: "update-outcome" });
  const go = h("button.btn.btn-primary", { type: "button", "data-action": "install" }, "Install");
  const cancel = h("button.btn.btn-ghost", { type: "button" }, "Cancel");
  const content = h(
    "div",
    {},
    h("div.popup-title", {}, `Install version ${offer.version}`),
    note,
    h("div.progress.hidden", {}, bar),
    outcome,
    h("div.popup-actions", {}, cancel, go),
  );
  const popup = openPopup(content, { label: `Install version ${offer.version}`, dismissable: true });
  cancel.addEventListener("click", () => popup.close());
  go.addEventListener("click", async () => {
    go.disabled = true;
    bar.parentElement!.classList.remove("hidden");
    try {
      await installUpdate(offer, (percent, what) => {
        bar.style.width = `${percent.toFixed(1)}%`;
        note.textContent = `Downloading the ${what}: ${Math.floor(percent)}%`;
      });
      note.textContent = "The installer has started. Speak Murmel can be closed once it asks to.";
      box.dataset.update = "started";
    } catch (e) {
      note.textContent = "The update was not installed.";
      outcome.replaceChildren(h("div.alert.alert-error", { "data-update": "refused" }, errorText(e)));
      go.disabled = false;
    }
    cancel.textContent = "Close";
  });
}

function privacyCard(): HTMLElement {
  const item = (head: string, text: string) => h("li", {}, h("strong", {}, head), " ", text);
  return h(
    "div.glass-card.card",
    { id: "privacy" },
    h("h2.card-title", {}, "Privacy"),
    h("div.setting-title", {}, "What leaves this computer"),
    h(
      "ul.privacy-list",
      {},
      item("Model files:", "when you download them, from huggingface.co (or hf-mirror.com) and github.com."),
      item("Fonts:", "at every start the windows fetch their typefaces from fonts.googleapis.com and fonts.gstatic.com."),
      item("Updates:", "only when this installation names an update feed and you check: the feed and the installer, from its address."),
      item(
        "Usage events, while switched on:",
        "“app started”, “dictation finished” with its length in seconds, and “model downloaded”, each with the time, the program's version, the system's name, your language setting and a random number that is new at every start, sent to this installation's analytics service.",
      ),
      item("Your network address", "goes with each of these requests, as with any request over the internet."),
    ),
    h("div.setting-title.mt-2", {}, "What never leaves it"),
    h(
      "ul.privacy-list",
      {},
      h("li", {}, "Your voice and the recordings, the recognised text, what you copy, the names of your files and folders, your settings and shortcuts."),
    ),
  );
}

export function settingsView(): HTMLElement {
  return h(
    "section.view",
    { "data-view": "settings" },
    h("header.view-header", {}, h("h1.font-display.view-title", {}, "Settings"), h("p.view-lead", {}, "Changes are saved at once.")),
    shortcutsCard(),
    recognitionCard(),
    foldersCard(),
    applicationCard(),
    updatesCard(),
    privacyCard(),
  );
}
