import { invoke, listen } from "../bridge";
import { chosenMicrophone, followRecording, toggleRecording } from "../recording";
import { emotionTone, orbEmotion, parseAsrResult, type AsrResult } from "../lib/results";
import { icon } from "../icons";
import { modelStatus, notReadyText, onModelStatus } from "../model_status";
import { attempt, errorText, fadeSwap, h, listEnter, listLeave, toast } from "../ui";

const BARS = 5;
// How long the orb shows a result's emotion.
const EMOTION_MS = 4000;

export function dictationView(): HTMLElement {
  const orb = h(
    "button.orb",
    { type: "button", id: "toggle", "aria-label": "Start dictation" },
    h("span.orb-ring"),
    h("span.orb-core", {}, icon("mic", 34), icon("stop", 30)),
  );
  const waves = h(
    "div.orb-waves.hidden",
    { id: "orb-waves" },
    ...Array.from({ length: BARS }, (_, i) => h("span.animate-wave", { style: `animation-delay:${(i * 0.12).toFixed(2)}s` })),
  );
  const stage = h("div.orb-stage", {}, h("span.orb-ping"), h("span.orb-glow"), orb, waves);
  const stateLabel = h("div.font-display.state-label", { id: "state" }, "Ready");
  const hint = h("div.hint", {}, "Press the button or your record shortcut.");
  const micName = h("span.truncate", {}, "Default microphone");
  const mic = h("span.chip.chip-slate", {}, icon("mic", 12), micName);
  const shortcutName = h("span", {}, "…");
  const shortcut = h("span.chip.chip-indigo", {}, icon("keyboard", 12), shortcutName);
  const banner = h("a.alert.alert-warn.hidden", { href: "#/models", id: "models-banner" });
  const list = h("ol.anim-list.results", { id: "results" });
  const empty = h("div.empty", {}, icon("chat", 32), h("div", {}, "What you say appears here, and is typed where your cursor is."));
  list.classList.add("hidden");
  const count = h("span.text-xs.text-slate-500", {}, "");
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
    if (!recording) setLevel(0);
  });
  orb.addEventListener("click", async () => {
    if (busy) return;
    busy = true;
    orb.classList.add("busy");
    const stopping = isRecording();
    await attempt(stopping ? "Could not stop the recording" : "Could not start the recording", () => toggleRecording(stopping));
    orb.classList.remove("busy");
    busy = false;
  });

  // The bars follow the voice: the level scales their wave.
  function setLevel(level: number): void {
    const v = Math.min(1, Math.sqrt(Math.max(0, level) * 6));
    waves.style.transform = `scaleY(${(0.6 + v * 0.9).toFixed(3)})`;
  }
  listen<number | null>("audio-level", (level) => setLevel(typeof level === "number" && isFinite(level) ? level : 0));

  onModelStatus(() => {
    const why = notReadyText(modelStatus());
    banner.classList.toggle("hidden", !why);
    banner.textContent = why ? `${why} →` : "";
  });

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

  let emotionTimer = 0;
  const showEmotion = (emotion: string) => {
    const e = orbEmotion(emotion);
    clearTimeout(emotionTimer);
    if (!e) return void delete stage.dataset.emotion;
    stage.dataset.emotion = e;
    emotionTimer = window.setTimeout(() => delete stage.dataset.emotion, EMOTION_MS);
  };

  let shown = 0;
  const drawCount = () => (count.textContent = shown ? `${shown} ${shown === 1 ? "result" : "results"}` : "");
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
    const item = h(
      "li.result",
      {},
      h("div.result-text", {}, r.text),
      h(
        "div.result-meta",
        {},
        h("span", {}, new Date().toLocaleTimeString()),
        r.duration ? h("span", {}, `${r.duration.toFixed(1)} s`) : null,
        r.emotion ? h(`span.emotion.emotion-${emotionTone(r.emotion)}`, {}, r.emotion) : null,
        r.event && r.event !== "speech" ? h("span", {}, r.event) : null,
        h("span.flex-1"),
        playBtn,
        copy,
      ),
    );
    if (shown === 0) fadeSwap(empty, list);
    listEnter(list, item);
    shown++;
    const kept = [...list.children].filter((c) => !c.classList.contains("anim-leave-to"));
    for (const old of kept.slice(100)) {
      listLeave(old as HTMLElement);
      shown--;
    }
    drawCount();
    showEmotion(r.emotion);
  };
  listen<string>("asr-result", (line) => add(parseAsrResult(String(line))));
  clear.addEventListener("click", () => {
    if (shown === 0) return;
    for (const item of [...list.children]) listLeave(item as HTMLElement);
    shown = 0;
    drawCount();
    setTimeout(() => {
      if (shown === 0) fadeSwap(list, empty);
    }, 500);
  });

  return h(
    "section.view",
    { "data-view": "dictation" },
    h(
      "div.glass-card.hero",
      {},
      stage,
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
