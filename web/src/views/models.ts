import { invoke, listen } from "../bridge";
import { attempt, errorText, formatBytes, h, toast } from "../ui";

// What the main window knows about the speech models; the sidebar and the
// dictation view follow it through the "model-status" document event.
interface ModelStatus {
  files: boolean;
  loaded: boolean;
  loading: boolean;
  error: string;
}
const status: ModelStatus = { files: false, loaded: false, loading: false, error: "" };

export function modelStatus(): ModelStatus {
  return status;
}

function changed(): void {
  document.dispatchEvent(new Event("model-status"));
}

export async function refreshModelStatus(): Promise<void> {
  const [files, loaded] = await Promise.all([
    invoke<boolean>("check_model_files_exist").catch(() => false),
    invoke<boolean>("is_model_loaded").catch(() => false),
  ]);
  status.files = files === true;
  status.loaded = loaded === true;
  changed();
}

listenOnce();
function listenOnce(): void {
  if (!window.__MURMEL__ || location.hash === "#/float") return;
  listen("models-loaded", () => {
    status.loading = false;
    status.error = "";
    changed();
  });
  listen<string>("models-error", (e) => {
    status.loading = false;
    status.error = errorText(e);
    changed();
  });
}

// The files a model folder needs, and where to get them.
const HF = "https://huggingface.co/csukuangfj/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-2024-07-17/resolve/main/";
const MIRROR = "https://hf-mirror.com/csukuangfj/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-2024-07-17/resolve/main/";
const FILES = [
  { filename: "sensevoice/model.onnx", what: "SenseVoice recogniser", url: HF + "model.int8.onnx", url2: MIRROR + "model.int8.onnx" },
  { filename: "sensevoice/tokens.txt", what: "Recogniser vocabulary", url: HF + "tokens.txt", url2: MIRROR + "tokens.txt" },
  {
    filename: "vad/model.onnx",
    what: "Silero voice detector",
    url: "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx",
    url2: "",
  },
];

export function modelsView(): HTMLElement {
  const filesChip = h("span.chip");
  const loadedChip = h("span.chip");
  const errorBox = h("div.alert.alert-error.hidden");
  const folder = h("code.path-text", {}, "…");
  const reload = h("button.btn.btn-primary", { type: "button", id: "reload-models" }, "Load models");
  const log = h("ol.log.no-scrollbar");

  const draw = () => {
    filesChip.className = "chip " + (status.files ? "chip-green" : "chip-red");
    filesChip.textContent = status.files ? "Files present" : "Files missing";
    loadedChip.className = "chip " + (status.loaded ? "chip-green" : status.loading ? "chip-amber" : "chip-slate");
    loadedChip.textContent = status.loaded ? "Loaded" : status.loading ? "Loading…" : "Not loaded";
    errorBox.textContent = status.error ? `The models could not be loaded: ${status.error}` : "";
    errorBox.classList.toggle("hidden", !status.error);
    reload.disabled = status.loading;
    reload.textContent = status.loading ? "Loading…" : status.loaded ? "Reload models" : "Load models";
  };
  document.addEventListener("model-status", draw);
  draw();

  const showFolder = () =>
    invoke<string>("get_model_path").then(
      (p) => (folder.textContent = p),
      (e) => (folder.textContent = `unknown (${errorText(e)})`),
    );
  showFolder();
  document.addEventListener("model-folder", showFolder);

  reload.addEventListener("click", async () => {
    status.loading = true;
    status.error = "";
    changed();
    const ok = await attempt("Loading the models failed", () => invoke("reload_models"));
    if (ok === undefined) {
      status.loading = false;
      changed();
    }
  });

  const addLog = (line: string) => {
    const time = new Date().toLocaleTimeString();
    log.prepend(h("li", {}, h("span.text-slate-400", {}, time + "  "), line));
    while (log.childElementCount > 200) log.lastElementChild?.remove();
  };
  listen<string>("debug-log", (l) => addLog(String(l)));
  listen("models-loaded", () => {
    addLog("Models loaded");
    refreshModelStatus();
  });
  listen<string>("models-error", (e) => addLog(`Model load failed: ${errorText(e)}`));

  const rows = FILES.map((f) => {
    const bar = h("div.progress-fill");
    const note = h("span.text-xs.text-slate-500", {}, f.filename);
    const button = h("button.btn.btn-soft.btn-sm", { type: "button" }, "Download");
    button.addEventListener("click", async () => {
      button.disabled = true;
      bar.style.width = "0%";
      note.textContent = "Starting…";
      const path = await attempt(`Downloading ${f.filename} failed`, () =>
        invoke<string>("download_model", f.url2 ? { url: f.url, url2: f.url2, filename: f.filename } : { url: f.url, filename: f.filename }),
      );
      button.disabled = false;
      if (path !== undefined) {
        note.textContent = `Saved to ${path}`;
        bar.style.width = "100%";
        toast(`${f.what} downloaded`, "success");
        refreshModelStatus();
      } else {
        note.textContent = "Download failed";
      }
    });
    return { f, bar, note, row: h("div.download-row", {}, h("div.flex-1.min-w-0", {}, h("div.text-sm.font-semibold.text-slate-700", {}, f.what), note, h("div.progress", {}, bar)), button) };
  });
  listen<unknown>("download-progress", (p) => {
    if (!Array.isArray(p)) return; // program updates report a bare percentage
    const [file, bytes, total] = p as [string, number, number];
    const r = rows.find((x) => x.f.filename === file || file.endsWith(x.f.filename.split("/").pop()!));
    if (!r) return;
    r.bar.style.width = total > 0 ? `${Math.min(100, (bytes / total) * 100).toFixed(1)}%` : "50%";
    r.note.textContent = total > 0 ? `${formatBytes(bytes)} of ${formatBytes(total)}` : `${formatBytes(bytes)}`;
  });

  return h(
    "section.view",
    { "data-view": "models" },
    h("header.view-header", {}, h("h1.font-display.view-title", {}, "Speech models"), h("p.text-sm.text-slate-500", {}, "Recognition runs on this computer; nothing leaves it.")),
    h(
      "div.glass-card.card",
      {},
      h("div.flex.items-center.justify-between.gap-3", {}, h("div.flex.items-center.gap-2", {}, filesChip, loadedChip), reload),
      h("div.mt-3.text-xs.text-slate-500", {}, "Model folder: ", folder),
      errorBox,
    ),
    h("div.glass-card.card", {}, h("h2.card-title", {}, "Download"), ...rows.map((r) => r.row)),
    h("div.glass-card.card", {}, h("h2.card-title", {}, "Activity"), log),
  );
}
