// The files a model folder needs, where to get them, and how their download
// progress reads.

export interface ModelFile {
  filename: string; // relative to the model folder, as download_model takes it
  what: string;
  url: string;
  url2: string;
}

const HF = "https://huggingface.co/csukuangfj/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-2024-07-17/resolve/main/";
const MIRROR = "https://hf-mirror.com/csukuangfj/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-2024-07-17/resolve/main/";

export const MODEL_FILES: ModelFile[] = [
  { filename: "sensevoice/model.onnx", what: "SenseVoice recogniser", url: HF + "model.int8.onnx", url2: MIRROR + "model.int8.onnx" },
  { filename: "sensevoice/tokens.txt", what: "Recogniser vocabulary", url: HF + "tokens.txt", url2: MIRROR + "tokens.txt" },
  {
    filename: "vad/model.onnx",
    what: "Silero voice detector",
    url: "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx",
    url2: "",
  },
];

// A "download-progress" payload of download_model: [filename, bytes, total].
// Program updates send a bare percentage instead, which is none of these.
export interface ModelProgress {
  filename: string;
  bytes: number;
  total: number;
}

export function modelProgress(payload: unknown): ModelProgress | null {
  if (!Array.isArray(payload) || payload.length !== 3) return null;
  const [filename, bytes, total] = payload;
  if (typeof filename !== "string" || typeof bytes !== "number" || typeof total !== "number") return null;
  return { filename, bytes, total };
}

// The row a progress event belongs to: the file of exactly that name (two
// files share the base name "model.onnx").
export function fileIndex(filename: string): number {
  return MODEL_FILES.findIndex((f) => f.filename === filename);
}

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1024 / 1024).toFixed(1)} MB`;
}

// The bar's width in percent (null: unknown size) and the words beside it.
export function progressView(p: ModelProgress): { percent: number | null; text: string } {
  if (p.total > 0) {
    const percent = Math.min(100, (p.bytes / p.total) * 100);
    return { percent, text: `${formatBytes(p.bytes)} of ${formatBytes(p.total)} (${Math.floor(percent)}%)` };
  }
  return { percent: null, text: `${formatBytes(p.bytes)} so far` };
}
