import { invoke, listen } from "./bridge";
import { followRecording, toggleRecording } from "./recording";

const SETTINGS: Array<[string, string]> = [
  ["Record shortcut / capture shortcut", "get_shortcuts"],
  ["Silent start", "get_silent_start"],
  ["Voice threshold", "get_vad_threshold"],
  ["Primary language", "get_primary_language"],
  ["Data folder", "get_data_path"],
  ["Model folder", "get_model_path"],
  ["Model loaded", "is_model_loaded"],
];

function text(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

export function mountMain(root: HTMLElement): void {
  root.innerHTML = `
    <main class="main">
      <header>
        <h1>Speak Murmel</h1>
        <span id="state" class="state idle">Idle</span>
        <button id="toggle" type="button">Start recording</button>
      </header>
      <section>
        <h2>Results</h2>
        <ol id="results"></ol>
      </section>
      <section>
        <h2>Settings</h2>
        <dl id="settings"></dl>
      </section>
    </main>`;
  const state = root.querySelector<HTMLElement>("#state")!;
  const toggle = root.querySelector<HTMLButtonElement>("#toggle")!;
  const results = root.querySelector<HTMLOListElement>("#results")!;
  const settings = root.querySelector<HTMLElement>("#settings")!;

  const isRecording = followRecording((recording) => {
    state.textContent = recording ? "Recording" : "Idle";
    state.className = recording ? "state recording" : "state idle";
    toggle.textContent = recording ? "Stop recording" : "Start recording";
  });
  toggle.addEventListener("click", () => {
    toggleRecording(isRecording()).catch((e) => addResult(`error: ${text(e)}`));
  });

  function addResult(line: string): void {
    const li = document.createElement("li");
    li.textContent = line;
    results.prepend(li);
  }
  listen<string>("asr-result", (line) => addResult(text(line)));

  // The overlay is the page that answers the shortcuts; main only shows them.
  for (const [label, cmd] of SETTINGS) {
    const dt = document.createElement("dt");
    dt.textContent = label;
    const dd = document.createElement("dd");
    dd.dataset.command = cmd;
    dd.textContent = "…";
    settings.append(dt, dd);
    invoke(cmd).then(
      (v) => (dd.textContent = text(v)),
      (e) => (dd.textContent = `unavailable: ${text(e)}`),
    );
  }
}
