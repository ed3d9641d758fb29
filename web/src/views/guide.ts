import { invoke, listen } from "../bridge";
import { downloadAll, downloadRows, onDownloads } from "../downloads";
import { icon } from "../icons";
import { MODEL_FILES } from "../lib/model_files";
import { parseAsrResult } from "../lib/results";
import { loadModels, modelStatus, notReadyText, onModelStatus, refreshModelStatus } from "../model_status";
import { openPopup, type Popup } from "../popup";
import { followRecording, toggleRecording } from "../recording";
import { errorText, h } from "../ui";

// The first-run guide: a step sequence that leads from no models to a first
// dictation. It opens by itself while the model folder lacks its files, until
// the user finishes or skips it once.
const DONE_KEY = "first_run_guide";

type StepName = "welcome" | "models" | "load" | "try" | "done";
const ORDER: StepName[] = ["welcome", "models", "load", "try", "done"];
// How each step comes in.
const TRANSITION: Record<StepName, "zoom" | "slide-up" | "fade"> = {
  welcome: "zoom",
  models: "zoom",
  load: "slide-up",
  try: "slide-up",
  done: "fade",
};
const LEAVE_MS: Record<string, number> = { zoom: 800, "slide-up": 600, fade: 600 };

let open: Popup | null = null;

export async function openGuideOnFirstRun(): Promise<void> {
  const seen = await invoke<string>("load_secure_data", { key: DONE_KEY }).catch(() => "");
  if (seen === "done") return;
  await refreshModelStatus();
  if (!modelStatus().files) openGuide();
}

export function openGuide(): void {
  if (open) return;
  const track = h("div.steps-track", {}, ...ORDER.map(() => h("span")));
  const stage = h("div.step-stage.w-full", { style: "position:relative" });
  const steps = h("div.steps", { id: "guide" }, track, stage);
  let current: HTMLElement | null = null;
  let step: StepName = "welcome";
  const cleanups: Array<() => void> = [];

  const finish = () => {
    invoke("save_secure_data", { key: DONE_KEY, data: "done" }).catch(() => {});
    open?.close();
  };
  const popup = openPopup(steps, {
    label: "Getting started",
    onClose: () => {
      cleanups.forEach((c) => c());
      open = null;
    },
  });
  open = popup;

  const go = (next: StepName) => {
    step = next;
    steps.dataset.step = next;
    [...track.children].forEach((s, i) => s.classList.toggle("done", i <= ORDER.indexOf(next)));
    const kind = TRANSITION[next];
    const el = render(next);
    el.classList.add("step", `step-${kind}-enter-from`, `step-${kind}-enter-active`);
    const old = current;
    current = el;
    if (old) {
      old.classList.add("step-leaving", `step-${kind}-leave-active`);
      void old.offsetWidth;
      old.classList.add(`step-${kind}-leave-to`);
      setTimeout(() => old.remove(), LEAVE_MS[kind]);
    }
    stage.append(el);
    void el.offsetWidth;
    el.classList.remove(`step-${kind}-enter-from`);
    setTimeout(() => el.classList.remove(`step-${kind}-enter-active`), LEAVE_MS[kind]);
  };

  const head = (badge: Node, title: string, text: string | Node, done = false) => [
    h(`div.step-badge.step-scale-in${done ? ".done" : ""}`, {}, badge),
    h("div.step-title.font-display", {}, title),
    h("div.step-text.step-fade-in-up", {}, text),
  ];
  const skip = () => {
    const b = h("button.btn.btn-ghost", { type: "button", "data-action": "skip" }, "Skip the guide");
    b.addEventListener("click", finish);
    return b;
  };
  const button = (label: string, action: string, primary: boolean, onClick: () => void) => {
    const b = h(`button.btn${primary ? ".btn-primary" : ".btn-soft"}`, { type: "button", "data-action": action }, label);
    b.addEventListener("click", onClick);
    return b;
  };

  function render(name: StepName): HTMLElement {
    if (name === "welcome")
      return h(
        "div",
        {},
        ...head(icon("mic", 34), "Welcome to Speak Murmel", "Speak, and your words are typed where your cursor is. Recognition runs on this computer. Three short steps get you there."),
        h("div.step-actions", {}, skip(), button("Get started", "start", true, () => go(modelStatus().files ? "load" : "models"))),
      );

    if (name === "models") {
      const rows = MODEL_FILES.map((f) => {
        const bar = h("div.progress-fill");
        const note = h("span.download-note");
        return { el: h("div.download-row", { "data-file": f.filename }, h("div.flex-1.min-w-0", {}, h("div.download-title", {}, f.what), note, h("div.progress", {}, bar))), bar, note };
      });
      const draw = () =>
        downloadRows().forEach((d, i) => {
          rows[i].el.dataset.state = d.state;
          rows[i].note.textContent = d.note;
          rows[i].bar.style.width = d.percent === null ? "50%" : `${d.percent.toFixed(1)}%`;
        });
      onDownloads(draw);
      cleanups.push(() => document.removeEventListener("model-downloads", draw));
      const folder = h("input.input.font-mono.text-xs.flex-1", { id: "guide-model-path", placeholder: "/path/to/models", spellcheck: "false" });
      invoke<string>("get_model_path").then((p) => (folder.value = p), () => {});
      const note = h("div.alert.alert-error.hidden", { id: "guide-models-note" });
      const say = (text: string) => {
        note.textContent = text;
        note.classList.toggle("hidden", !text);
      };
      const download = button("Download the models", "download", true, async () => {
        download.disabled = true;
        say("");
        if (!(await downloadAll())) say("A download failed; its row says why. Try again, or choose a folder that holds the models.");
        download.disabled = false;
      });
      const use = button("Use this folder", "use-folder", false, async () => {
        say("");
        try {
          await invoke("set_model_path", { path: folder.value.trim() });
          document.dispatchEvent(new Event("model-folder"));
        } catch (e) {
          say(`That folder cannot be used: ${errorText(e)}`);
          return;
        }
        await refreshModelStatus();
        if (!modelStatus().files) say("That folder lacks sensevoice/model.onnx, sensevoice/tokens.txt or vad/model.onnx.");
      });
      // Moves on once the files are in place, however they came.
      const onStatus = () => {
        if (step === "models" && modelStatus().files) go("load");
      };
      document.addEventListener("model-status", onStatus);
      cleanups.push(() => document.removeEventListener("model-status", onStatus));
      return h(
        "div",
        {},
        ...head(icon("cube", 32), "Get the speech models", "Download them (over 200 MB), or point to a folder that already holds sensevoice/ and vad/."),
        h("div.step-body.step-fade-in-up", {}, ...rows.map((r) => r.el), h("div.step-actions", {}, download)),
        h("div.step-body.step-fade-in-up.mt-2", {}, h("div.flex.gap-2.items-center", {}, folder, use), note),
        h("div.step-actions", {}, skip()),
      );
    }

    if (name === "load") {
      const text = h("div.step-text", {}, "");
      const actions = h("div.step-actions");
      const spinner = h("span", {}, icon("refresh", 30));
      const draw = () => {
        const s = modelStatus();
        if (step !== "load") return;
        if (s.loaded) return go("try");
        // It turns only while a load runs: after a failure nothing is at work.
        spinner.classList.toggle("animate-spin", s.loading);
        if (s.loading) {
          text.textContent = "This takes a few seconds.";
          actions.replaceChildren();
          return;
        }
        text.textContent = s.error ? notReadyText(s) : "The models are in place.";
        actions.replaceChildren(button(s.error ? "Try again" : "Load them", "load", true, () => loadModels()), skip());
      };
      onModelStatus(draw);
      cleanups.push(() => document.removeEventListener("model-status", draw));
      // The program loads a set folder at start-up; otherwise this asks it to.
      const s = modelStatus();
      if (!s.loaded && !s.loading) loadModels();
      spinner.classList.toggle("animate-spin", modelStatus().loading);
      return h("div", {}, ...head(spinner, "Loading the models", text), actions);
    }

    if (name === "try") {
      const shortcut = h("strong", {}, "your shortcut");
      invoke<{ record: string }>("get_shortcuts").then((s) => (shortcut.textContent = s.record), () => {});
      const error = h("div.alert.alert-error.hidden");
      const toggle = h("button.btn.btn-primary", { type: "button", "data-action": "dictate" }, icon("mic", 16), h("span", {}, "Start dictation"));
      const isRecording = followRecording((r) => {
        toggle.lastElementChild!.textContent = r ? "Stop dictation" : "Start dictation";
      });
      toggle.addEventListener("click", () =>
        toggleRecording(isRecording()).then(
          () => error.classList.add("hidden"),
          (e) => {
            error.textContent = errorText(e);
            error.classList.remove("hidden");
          },
        ),
      );
      const stop = listen<string>("asr-result", (line) => {
        if (step === "try") go("done");
        first = parseAsrResult(String(line)).text;
        if (quote) quote.textContent = first;
      });
      cleanups.push(stop);
      return h(
        "div",
        {},
        ...head(icon("wave", 32), "Your first dictation", h("span", {}, "Press ", shortcut, " in any application, or the button here. Say a sentence, pause, and press again.")),
        h("div.step-quote.step-fade-in-up", {}, "Your words appear here", h("span.step-blink", {}, "|")),
        h("div.step-actions.step-aim", {}, h("span.step-pointer.step-bounce", { "aria-hidden": "true" }, icon("arrow-down", 18)), toggle),
        error,
        h("div.step-actions", {}, skip()),
      );
    }

    quote = h("div.step-quote.step-fade-in-up.select-text", { id: "guide-first-text" }, first);
    return h(
      "div",
      {},
      ...head(icon("chat", 32), "You are set", "This is what Speak Murmel heard. From now on your record shortcut pastes it with Ctrl+V into the input that has the focus.", true),
      quote,
      h("div.step-actions", {}, button("Finish", "finish", true, finish)),
    );
  }
  let first = "";
  let quote: HTMLElement | null = null;

  go("welcome");
}
