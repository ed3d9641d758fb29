import { invoke, listen } from "./bridge";

// Both pages answer the shortcuts the keyboard hook reports; the page that
// holds the recording state decides between start and stop.
export function followRecording(onChange: (recording: boolean) => void): () => boolean {
  let recording = false;
  invoke<boolean>("get_recording_status").then(
    (r) => {
      recording = r === true;
      onChange(recording);
    },
    () => {},
  );
  listen<boolean>("recording-state-changed", (r) => {
    recording = r === true;
    onChange(recording);
  });
  return () => recording;
}

export function toggleRecording(isRecording: boolean): Promise<unknown> {
  return invoke(isRecording ? "stop_recording" : "start_recording");
}
