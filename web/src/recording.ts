import { invoke, listen } from "./bridge";
import { modelStatus, notReadyText, refreshModelStatus } from "./model_status";

// The microphone the user chose, kept in the program's enciphered store so
// that both windows see the same choice.
export const MICROPHONE_KEY = "preferred_microphone";

export async function chosenMicrophone(): Promise<string> {
  try {
    return await invoke<string>("load_secure_data", { key: MICROPHONE_KEY });
  } catch {
    return "";
  }
}

// Follows the back end's recording flag: its value at load, then every change.
export function followRecording(onChange: (recording: boolean) => void): () => boolean {
  let recording = false;
  invoke<boolean>("get_recording_status").then(
    (r) => {
      recording = r === true;
      onChange(recording);
    },
    () => onChange(false),
  );
  listen<boolean>("recording-state-changed", (r) => {
    recording = r === true;
    onChange(recording);
  });
  return () => recording;
}

// A dictation starts only with loaded models; otherwise the refusal says why
// in this page's own, current words (`short` for the overlay strip).
export async function startRecording(short = false): Promise<void> {
  if ((await invoke<boolean>("is_model_loaded").catch(() => false)) !== true) {
    await refreshModelStatus();
    const why = notReadyText(modelStatus(), short);
    if (why) throw new Error(why);
  }
  const device = await chosenMicrophone();
  await invoke("start_recording", device ? { deviceLabel: device } : {});
}

export function toggleRecording(isRecording: boolean, short = false): Promise<unknown> {
  return isRecording ? invoke("stop_recording") : startRecording(short);
}
