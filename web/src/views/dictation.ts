import { invoke, listen } from "../bridge";
import { chosenMicrophone, followRecording, toggleRecording } from "../recording";
import { parseAsrResult, type AsrResult } from "../results";
import { icon } from "../icons";
import { attempt, errorText, h, toast } from "../ui";
import { modelStatus } from "./models";

// Colour of an emotion tag.
const EMOTION_TONE: Record<string, string> = {
  happy: "good", surprised: "good", neutral: "neutral", sad: "bad", angry: "bad", fearful: "bad", disgusted: "bad",
};

export function dictationView(): HTMLElement {
  const orb = h("button.orb", { type: "button", id: "toggle", "aria-label": "Start dictation" }, h("span.orb-ring"), h("span.orb-core", {}, icon("mic", 34), icon("stop", 30)));
  const waves = h("div.orb-waves", {}, ...Array.from({ length: 5 }, (_, i) => h("span.animate-wave", { style: `animation-delay:${i * 0.12}s` })));
  const stateLabel = h("div.font-display.text-2xl.font-bold.text-slate-800", { id: "state" }, "Ready");
  const hint = h("div.text-sm.text-slate-500", {}, "Press the button or your record shortcut.");
  const micName = h("span.truncate", {}, "Default microphone");
  const mic = h("span.chip.chip-slate", {}, icon("mic", 12), micName);
  const shortcutName = h("span", {}, "…");
  const shortcut = h("span.chip.chip-indigo", {}, icon("keyboard", 12), shortcutName);
  const banner = h("a.alert.alert-warn.hidden", { href: "#/models" });
  const list = h("ol.results.no-scrollbar", { id: "results" });
  const empty = h("div.empty", {}, icon("chat", 32), h("div", {}, "What you say appears here, and is typed where your cursor is."));
  const count = h("span.text-xs.text-slate-400", {}, "");
  const clear = h("button.btn.btn-ghost.btn-sm", { type: "button" }, "Clear");
  const player = h("audio.hidden");
  let playingUrl = "";

  let busy = false;
  const isRecording = followRecording((recording) => {
    orb.classList.toggle("recording", recording);
    orb.setAttribute("aria-label", recording ? "Stop dictation" : "Start dictation");
    waves.classList.toggle("hidden", !recording);
    stateLabel.textContent = recording ? "Listening…" : "Ready";
    stateLabel.dataset.state = recording ? "recording" : "idle";
    hint.textContent = recording ? "Speak; pauses end each sentence. Press again to stop." : "Press the button or your record shortcut.";
  });
  orb.addEventListener("click", async () => {
    if (busy) return;
    busy = true;
    orb.classList.add("busy");
    await attempt(isRecording() ? "Could not stop the recording" : "Could not start the recording", () => toggleRecording(isRecording()));
    orb.classList.remove("busy");
    busy = false;
  });

  const drawBanner = () => {
    const s = modelStatus();
    banner.classList.toggle("hidden", s.loaded || s.loading);
    banner.textContent = s.files
      ? "The speech models are not loaded yet. Open Models to load them →"
      : "No speech models found. Open Models to download them →";
  };
  document.addEventListener("model-status", drawBanner);
  drawBanner();

  const refreshChips = () => {
    chosenMicrophone().then((m) => (micName.textContent = m || "Default microphone"));
    invoke<{ record: string; capture: string }>("get_shortcuts").then(
      (s) => (shortcutName.textContent = `${s.record} to dictate`),
      () => (shortcutName.textContent = "shortcut unknown"),
    );
  };
  refreshChips();
  document.addEventListener("preferences-changed", refreshChips);

  const play = async (r: AsrResult, button: HTMLButtonElement) => {
    // Touch the player while the click is still being handled: the web view
    // then lets it start sound after the back end's answer.
    player.load();
    button.disabled = true;
    const fail = (e: unknown) => toast(`Could not play the recording: ${errorText(e)}`, "error");
    try {
      const bytes = await invoke<number[]>("prepare_audio_for_playback", { path: r.audio });
      if (playingUrl) URL.revokeObjectURL(playingUrl);
      playingUrl = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: "audio/wav" }));
      player.src = playingUrl;
      // The sound device may take its time; the button does not wait for it.
      player.play().catch(fail);
    } catch (e) {
      fail(e);
    } finally {
      button.disabled = false;
    }
  };

  const add = (r: AsrResult) => {
    const copy = h("button.icon-btn", { type: "button", title: "Copy text" }, icon("copy", 15));
    copy.addEventListener("click", () =>
      navigator.clipboard.writeText(r.text).then(
        () => toast("Copied", "success"),
        (e) => toast(`Could not copy: ${errorText(e)}`, "error"),
      ),
    );
    const playBtn = h("button.icon-btn", { type: "button", title: r.audio ? "Play recording" : "No recording kept", disabled: !r.audio }, icon("play", 15));
    playBtn.addEventListener("click", () => play(r, playBtn));
    const emotion = r.emotion.toLowerCase();
    const item = h(
      "li.result.animate-slide-up",
      {},
      h("div.result-text", {}, r.text),
      h(
        "div.result-meta",
        {},
        h("span", {}, new Date().toLocaleTimeString()),
        r.duration ? h("span", {}, `${r.duration.toFixed(1)} s`) : null,
        r.emotion ? h(`span.emotion.emotion-${EMOTION_TONE[emotion] ?? "neutral"}`, {}, emotion) : null,
        r.event && r.event.toLowerCase() !== "speech" ? h("span", {}, r.event) : null,
        h("span.flex-1"),
        playBtn,
        copy,
      ),
    );
    list.prepend(item);
    while (list.childElementCount > 100) list.lastElementChild?.remove();
    empty.classList.add("hidden");
    count.textContent = `${list.childElementCount} ${list.childElementCount === 1 ? "result" : "results"}`;
  };
  listen<string>("asr-result", (line) => add(parseAsrResult(String(line))));
  clear.addEventListener("click", () => {
    list.replaceChildren();
    empty.classList.remove("hidden");
    count.textContent = "";
  });

  return h(
    "section.view",
    { "data-view": "dictation" },
    h(
      "div.glass-card.hero",
      {},
      h("div.orb-stage", {}, orb, waves),
      h("div.flex.flex-col.gap-2.min-w-0", {}, stateLabel, hint, h("div.flex.gap-2.flex-wrap", {}, mic, shortcut)),
    ),
    banner,
    h(
      "div.glass-card.card.flex-1.flex.flex-col.min-h-0",
      {},
      h("div.flex.items-center.justify-between", {}, h("h2.card-title", {}, "Transcripts"), h("div.flex.items-center.gap-2", {}, count, clear)),
      empty,
      list,
      player,
    ),
  );
}
