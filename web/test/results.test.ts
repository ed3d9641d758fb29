import { test } from "node:test";
import assert from "node:assert/strict";
import { emotionTone, orbEmotion, parseAsrResult } from "../src/lib/results";

test("an asr-result line splits into its fields", () => {
  const cases: Array<[string, ReturnType<typeof parseAsrResult>]> = [
    [
      "Hello, world. [Emotion: <|HAPPY|>] [Event: <|Speech|>] [Duration: 2.41s] [Audio: /data/recordings/rec_1.recpak]",
      { text: "Hello, world.", emotion: "happy", event: "speech", duration: 2.41, audio: "/data/recordings/rec_1.recpak" },
    ],
    // Unknown tags say nothing; no archive leaves the path empty.
    ["你好 [Emotion: <|EMO_UNKNOWN|>] [Event: unknown] [Duration: 0.60s] [Audio: ]", { text: "你好", emotion: "", event: "", duration: 0.6, audio: "" }],
    // Brackets and line breaks inside the text stay text; a path may hold "] [".
    [
      "a [b] c\nd [Emotion: NEUTRAL] [Event: Speech] [Duration: 1.00s] [Audio: /x/] [y].recpak]",
      { text: "a [b] c\nd", emotion: "neutral", event: "speech", duration: 1, audio: "/x/] [y].recpak" },
    ],
    // Any other shape is shown whole.
    ["just text", { text: "just text", emotion: "", event: "", duration: 0, audio: "" }],
    ["x [Emotion: HAPPY] [Event: Speech] [Duration: 1.2 s] [Audio: ]", { text: "x [Emotion: HAPPY] [Event: Speech] [Duration: 1.2 s] [Audio: ]", emotion: "", event: "", duration: 0, audio: "" }],
  ];
  for (const [line, want] of cases) assert.deepEqual(parseAsrResult(line), want, line);
});

test("emotions map to a tone and to the orb's animation", () => {
  const cases: Array<[string, string, string]> = [
    ["happy", "good", "happy"],
    ["SURPRISED", "good", "surprised"],
    ["neutral", "neutral", "neutral"],
    ["sad", "bad", "sad"],
    ["angry", "bad", "angry"],
    ["", "neutral", ""],
    ["bored", "neutral", ""],
  ];
  for (const [emotion, tone, orb] of cases) {
    assert.equal(emotionTone(emotion), tone, emotion);
    assert.equal(orbEmotion(emotion), orb, emotion);
  }
});
