import { invoke } from "./bridge";

// Usage events, raised through the analytics plugin while the user lets them
// (on unless turned off in Settings). They name what happened and nothing
// else: never text, audio, file names or paths.
export type UsageEvent =
  | { event: "app_started" }
  | { event: "dictation_finished"; duration_seconds: number }
  | { event: "model_downloaded" };

const SWITCH_KEY = "usage_events"; // "off" turns them off

let enabled: Promise<boolean> | null = null;

export function usageEventsEnabled(): Promise<boolean> {
  enabled ??= invoke<string>("load_secure_data", { key: SWITCH_KEY }).then(
    (v) => v !== "off",
    () => true,
  );
  return enabled;
}

export async function setUsageEvents(on: boolean): Promise<void> {
  await invoke("save_secure_data", { key: SWITCH_KEY, data: on ? "on" : "off" });
  enabled = Promise.resolve(on);
}

export async function track(e: UsageEvent): Promise<void> {
  if (!(await usageEventsEnabled())) return;
  const payload = e.event === "dictation_finished" ? { duration_seconds: Math.round(e.duration_seconds * 10) / 10 } : {};
  await invoke("plugin:statsnest|track_event", { event: e.event, payload }).catch(() => {});
}
