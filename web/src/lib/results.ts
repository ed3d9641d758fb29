// One "asr-result" line: "{text} [Emotion: e] [Event: v] [Duration: 1.23s] [Audio: path]".
export interface AsrResult {
  text: string;
  emotion: string;
  event: string;
  duration: number;
  audio: string;
}

const LINE = /^([\s\S]*) \[Emotion: ([^\]]*)\] \[Event: ([^\]]*)\] \[Duration: ([0-9.]+)s\] \[Audio: ([\s\S]*)\]$/;

// The recogniser's tags come as "<|HAPPY|>" or "<|Speech|>"; unknown ones say nothing.
function tag(raw: string): string {
  const t = raw.replace(/^<\|(.*)\|>$/, "$1").trim().toLowerCase();
  return t === "emo_unknown" || t === "unknown" ? "" : t;
}

// A line of another shape is shown whole, as text.
export function parseAsrResult(line: string): AsrResult {
  const m = LINE.exec(line);
  if (!m) return { text: line, emotion: "", event: "", duration: 0, audio: "" };
  return { text: m[1], emotion: tag(m[2]), event: tag(m[3]), duration: Number(m[4]), audio: m[5] };
}

const TONES: Record<string, "good" | "neutral" | "bad"> = {
  happy: "good",
  surprised: "good",
  neutral: "neutral",
  sad: "bad",
  angry: "bad",
  fearful: "bad",
  disgusted: "bad",
};

// The colour family of an emotion tag; an unknown tag is neutral.
export function emotionTone(emotion: string): "good" | "neutral" | "bad" {
  return TONES[emotion.toLowerCase()] ?? "neutral";
}

// The orb's emotion animation for a tag: one of the seven the recogniser
// knows, or nothing for an unknown or missing one.
export function orbEmotion(emotion: string): string {
  const e = emotion.toLowerCase();
  return e in TONES ? e : "";
}
