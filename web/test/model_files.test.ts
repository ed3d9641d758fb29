import { test } from "node:test";
import assert from "node:assert/strict";
import { MODEL_FILES, fileIndex, modelProgress, progressView } from "../src/lib/model_files";

test("download progress lands on the row of exactly its file", () => {
  // Two files end in "model.onnx"; each gets its own row.
  assert.deepEqual(MODEL_FILES.map((f) => fileIndex(f.filename)), [0, 1, 2]);
  assert.equal(MODEL_FILES[fileIndex("vad/model.onnx")].what, "Silero voice detector");
  for (const other of ["model.onnx", "other/model.onnx", "sensevoice/model.onnx.part", ""]) assert.equal(fileIndex(other), -1, other);
});

test("only download_model's payload is a model's progress", () => {
  const cases: Array<[unknown, ReturnType<typeof modelProgress>]> = [
    [["vad/model.onnx", 512, 2048], { filename: "vad/model.onnx", bytes: 512, total: 2048 }],
    [42.5, null], // an update's bare percentage
    [["vad/model.onnx", 512], null],
    [["vad/model.onnx", "512", 2048], null],
    [null, null],
  ];
  for (const [payload, want] of cases) assert.deepEqual(modelProgress(payload), want, JSON.stringify(payload));
});

test("progress reads as bytes and percent, or bytes alone without a size", () => {
  const cases: Array<[number, number, ReturnType<typeof progressView>]> = [
    [0, 1000, { percent: 0, text: "0 B of 1000 B (0%)" }],
    [1536, 3072, { percent: 50, text: "1.5 KB of 3.0 KB (50%)" }],
    [5 * 1024 * 1024, 0, { percent: null, text: "5.0 MB so far" }],
    [3000, 2000, { percent: 100, text: "2.9 KB of 2.0 KB (100%)" }],
  ];
  for (const [bytes, total, want] of cases) assert.deepEqual(progressView({ filename: "f", bytes, total }), want, `${bytes}/${total}`);
});
