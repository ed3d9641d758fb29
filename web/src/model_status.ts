import { invoke, listen } from "./bridge";
import { errorText } from "./ui";

// What a page knows about the speech models. Each page keeps its own copy and
// tells its views through the document event "model-status".
export interface ModelStatus {
  files: boolean; // the configured model folder holds all three files
  loaded: boolean;
  loading: boolean; // a load runs: the program's start-up load or one the user asked for
  error: string; // the last load's failure
}
const status: ModelStatus = { files: false, loaded: false, loading: false, error: "" };

// The start-up load sends its outcome once; the program holds events until
// the page has loaded, and while the load runs the page also asks now and
// then, for at most this long.
const POLL_MS = 1000;
const POLL_LIMIT_MS = 120_000;
let pollTimer = 0;

export function modelStatus(): Readonly<ModelStatus> {
  return status;
}

function changed(): void {
  document.dispatchEvent(new Event("model-status"));
}

export function onModelStatus(draw: () => void): void {
  document.addEventListener("model-status", draw);
  draw();
}

export async function refreshModelStatus(): Promise<void> {
  const [files, loaded] = await Promise.all([
    invoke<boolean>("check_model_files_exist").catch(() => false),
    invoke<boolean>("is_model_loaded").catch(() => false),
  ]);
  status.files = files === true;
  status.loaded = loaded === true;
  if (status.loaded) status.loading = false;
  changed();
}

function pollUntilLoaded(): void {
  clearTimeout(pollTimer);
  const give_up = Date.now() + POLL_LIMIT_MS;
  const tick = async () => {
    if (!status.loading) return;
    const loaded = await invoke<boolean>("is_model_loaded").catch(() => false);
    if (!status.loading) return;
    if (loaded === true || Date.now() > give_up) {
      status.loading = false;
      await refreshModelStatus();
      return;
    }
    pollTimer = window.setTimeout(tick, POLL_MS);
  };
  pollTimer = window.setTimeout(tick, POLL_MS);
}

// Once per page: the first look, and the load outcomes from then on. The
// program loads the models at start-up whenever a model folder is set, and
// the files are found only in a set folder: files without loaded models at
// this point mean that load is still running.
export async function startModelStatus(): Promise<void> {
  listen("models-loaded", () => {
    status.loading = false;
    status.error = "";
    refreshModelStatus();
  });
  listen<string>("models-error", (e) => {
    status.loading = false;
    status.error = errorText(e);
    refreshModelStatus();
  });
  await refreshModelStatus();
  if (status.files && !status.loaded && !status.error) {
    status.loading = true;
    changed();
    pollUntilLoaded();
  }
}

// Starts a load of the configured folder; the outcome arrives as an event.
export async function loadModels(): Promise<void> {
  status.loading = true;
  status.error = "";
  changed();
  try {
    await invoke("reload_models");
  } catch (e) {
    status.loading = false;
    status.error = errorText(e);
    changed();
  }
}

// Why a dictation cannot start yet, in words that are true for this state;
// empty when the models are loaded. `short` fits the overlay strip.
export function notReadyText(s: Readonly<ModelStatus>, short = false): string {
  if (s.loaded) return "";
  if (!s.files)
    return short ? "No speech models yet: get them in Models" : "No speech models yet. Open Models to download them or choose their folder.";
  if (s.loading) return short ? "Models are still loading…" : "The speech models are still loading; try again in a moment.";
  if (s.error) return short ? "The models failed to load" : `The speech models could not be loaded: ${s.error}`;
  return short ? "Models not loaded: load them in Models" : "The speech models are not loaded. Open Models to load them.";
}
