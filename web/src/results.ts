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

export function parseAsrResult(line: string): AsrResult {
  const m = LINE.exec(line);
  if (!m) return { text: line, emotion: "", event: "", duration: 0, audio: "" };
  return { text: m[1], emotion: tag(m[2]), event: tag(m[3]), duration: Number(m[4]), audio: m[5] };
}
