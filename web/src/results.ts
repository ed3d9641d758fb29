// One "asr-result" line: "{text} [Emotion: e] [Event: v] [Duration: 1.23s] [Audio: path]".
export interface AsrResult {
  text: string;
  emotion: string;
  event: string;
  duration: number;
  audio: string;
}

const LINE = /^([\s\S]*) \[Emotion: ([^\]]*)\] \[Event: ([^\]]*)\] \[Duration: ([0-9.]+)s\] \[Audio: ([\s\S]*)\]$/;

export function parseAsrResult(line: string): AsrResult {
  const m = LINE.exec(line);
  if (!m) return { text: line, emotion: "", event: "", duration: 0, audio: "" };
  return { text: m[1], emotion: m[2], event: m[3], duration: Number(m[4]), audio: m[5] };
}
