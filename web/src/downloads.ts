import { invoke, listen } from "./bridge";
import { MODEL_FILES, fileIndex, modelProgress, progressView } from "./lib/model_files";
import { modelStatus, refreshModelStatus } from "./model_status";
import { errorText } from "./ui";
import { track } from "./usage";

// The model downloads of the main window, one row per file. The models view
// and the first-run guide both draw these rows; the document event
// "model-downloads" says that one changed.
export interface DownloadRow {
  state: "idle" | "downloading" | "done" | "failed";
  note: string;
  percent: number | null; // null: size unknown
}

const rows: DownloadRow[] = MODEL_FILES.map((f) => ({ state: "idle", note: f.filename, percent: 0 }));

export function downloadRows(): readonly Readonly<DownloadRow>[] {
  return rows;
}

function changed(): void {
  document.dispatchEvent(new Event("model-downloads"));
}

export function onDownloads(draw: () => void): void {
  document.addEventListener("model-downloads", draw);
  draw();
}

// Once per page.
export function startDownloads(): void {
  listen<unknown>("download-progress", (payload) => {
    const p = modelProgress(payload);
    const i = p ? fileIndex(p.filename) : -1;
    if (!p || i < 0 || rows[i].state !== "downloading") return;
    const v = progressView(p);
    rows[i].percent = v.percent;
    rows[i].note = v.text;
    changed();
  });
  // The files being in place makes an earlier failure stale; a folder
  // without them shows the rows plain again.
  document.addEventListener("model-status", () => {
    const files = modelStatus().files;
    let any = false;
    MODEL_FILES.forEach((f, i) => {
      const r = rows[i];
      if (r.state === "downloading" || r.state === "done" || (r.state === "failed" && !files)) return;
      const next: DownloadRow = files ? { state: "idle", note: "In place", percent: 100 } : { state: "idle", note: f.filename, percent: 0 };
      if (r.state !== next.state || r.note !== next.note) {
        Object.assign(r, next);
        any = true;
      }
    });
    if (any) changed();
  });
}

// Downloads one file into the model folder; the row tells how it went.
export async function downloadFile(i: number): Promise<boolean> {
  const f = MODEL_FILES[i];
  const row = rows[i];
  if (row.state === "downloading") return false;
  Object.assign(row, { state: "downloading", note: "Starting…", percent: 0 });
  changed();
  try {
    const args: Record<string, string> = { url: f.url, filename: f.filename };
    if (f.url2) args.url2 = f.url2;
    const path = await invoke<string>("download_model", args);
    Object.assign(row, { state: "done", note: `Saved to ${path}`, percent: 100 });
    track({ event: "model_downloaded" });
    return true;
  } catch (e) {
    const reason = errorText(e).replace(/^Download failed:\s*/, "");
    Object.assign(row, { state: "failed", note: `Download failed: ${reason}`, percent: 0 });
    return false;
  } finally {
    changed();
    refreshModelStatus();
  }
}

// Every file not yet downloaded in this session, one after another.
export async function downloadAll(): Promise<boolean> {
  let ok = true;
  for (let i = 0; i < MODEL_FILES.length; i++) if (rows[i].state !== "done") ok = (await downloadFile(i)) && ok;
  return ok;
}
