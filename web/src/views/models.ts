import { invoke, listen } from "../bridge";
import { downloadAll, downloadFile, downloadRows, onDownloads } from "../downloads";
import { MODEL_FILES } from "../lib/model_files";
import { loadModels, modelStatus, onModelStatus } from "../model_status";
import { errorText, h } from "../ui";
import { openGuide } from "./guide";

export function modelsView(): HTMLElement {
  const filesChip = h("span.chip");
  const loadedChip = h("span.chip");
  const errorBox = h("div.alert.alert-error.hidden", { id: "models-error" });
  const folder = h("code.path-text", {}, "…");
  const load = h("button.btn", { type: "button", id: "reload-models" }, "Load models");
  const getAll = h("button.btn.btn-sm", { type: "button", id: "download-all" }, "Download all");
  const log = h("ol.log");

  onModelStatus(() => {
    const s = modelStatus();
    filesChip.className = "chip " + (s.files ? "chip-green" : "chip-red");
    filesChip.textContent = s.files ? "Files present" : "Files missing";
    loadedChip.className = "chip " + (s.loaded ? "chip-green" : s.loading ? "chip-amber" : s.error ? "chip-red" : "chip-slate");
    loadedChip.textContent = s.loaded ? "Loaded" : s.loading ? "Loading…" : s.error ? "Load failed" : "Not loaded";
    errorBox.textContent = s.error ? `The models could not be loaded: ${s.error}` : "";
    errorBox.classList.toggle("hidden", !s.error);
    // The one thing to do next is the primary button.
    load.disabled = s.loading || !s.files;
    load.textContent = s.loading ? "Loading…" : s.loaded ? "Reload models" : "Load models";
    load.className = "btn " + (s.files && !s.loaded && !s.loading ? "btn-primary" : "btn-soft");
    getAll.className = "btn btn-sm " + (s.files ? "btn-soft" : "btn-primary");
  });

  const showFolder = () =>
    invoke<string>("get_model_path").then(
      (p) => (folder.textContent = p),
      (e) => (folder.textContent = `unknown (${errorText(e)})`),
    );
  showFolder();
  document.addEventListener("model-folder", showFolder);

  load.addEventListener("click", () => loadModels());
  getAll.addEventListener("click", async () => {
    getAll.disabled = true;
    await downloadAll();
    getAll.disabled = false;
  });

  const addLog = (line: string) => {
    log.prepend(h("li", {}, h("span.log-time", {}, new Date().toLocaleTimeString() + "  "), line));
    while (log.childElementCount > 200) log.lastElementChild?.remove();
  };
  listen<string>("debug-log", (l) => addLog(String(l)));
  listen("models-loaded", () => addLog("Models loaded"));
  listen<string>("models-error", (e) => addLog(`Model load failed: ${errorText(e)}`));

  const rows = MODEL_FILES.map((f, i) => {
    const bar = h("div.progress-fill");
    const note = h("span.download-note");
    const button = h("button.btn.btn-soft.btn-sm", { type: "button" }, "Download");
    button.addEventListener("click", () => downloadFile(i));
    const row = h(
      "div.download-row",
      { "data-file": f.filename },
      h("div.flex-1.min-w-0", {}, h("div.download-title", {}, f.what), note, h("div.progress", {}, bar)),
      button,
    );
    return { row, bar, note, button };
  });
  onDownloads(() =>
    downloadRows().forEach((d, i) => {
      const r = rows[i];
      r.row.dataset.state = d.state;
      r.note.textContent = d.note;
      r.bar.style.width = d.percent === null ? "50%" : `${d.percent.toFixed(1)}%`;
      r.button.disabled = d.state === "downloading";
      r.button.textContent = d.state === "failed" ? "Try again" : "Download";
    }),
  );

  const guide = h("button.link-btn", { type: "button" }, "Open the setup guide");
  guide.addEventListener("click", () => openGuide());

  return h(
    "section.view",
    { "data-view": "models" },
    h(
      "header.view-header",
      {},
      h("h1.font-display.view-title", {}, "Speech models"),
      h("p.view-lead", {}, "Recognition runs on this computer: your voice and the text never leave it. Only the model files come from the internet."),
    ),
    h(
      "div.glass-card.card",
      {},
      h("div.flex.items-center.justify-between.gap-3", {}, h("div.flex.items-center.gap-2", {}, filesChip, loadedChip), load),
      h("div.mt-3.text-xs.text-slate-600", {}, "Model folder: ", folder, " · ", h("a.link-btn", { href: "#/settings" }, "change")),
      errorBox,
    ),
    h(
      "div.glass-card.card",
      {},
      h("div.flex.items-center.justify-between", {}, h("h2.card-title", {}, "Download"), getAll),
      ...rows.map((r) => r.row),
      h("div.mt-2.card-text", {}, "Over 200 MB in all, from huggingface.co (or its mirror hf-mirror.com) and github.com, into the model folder. ", guide),
    ),
    h("div.glass-card.card", {}, h("h2.card-title", {}, "Activity"), log),
  );
}
