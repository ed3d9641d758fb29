import { invoke, listen } from "./bridge";
import { installation } from "./installation";
import { compareVersions, installerFileName, parseFeed, type UpdateOffer } from "./lib/update_feed";

// Program updates from the installation's feed: the feed is read through
// the pages' HTTP client (its allow-list bounds where), the installer is
// downloaded by the program into the temporary folder and started only once
// its signature verifies.

export function updatesConfigured(): boolean {
  return installation().updateFeed !== "";
}

export function currentVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

async function fetchText(url: string): Promise<string> {
  const rid = await invoke<number>("plugin:http|fetch", {
    clientConfig: { method: "GET", url, headers: [["Accept", "application/json"]], connectTimeout: 15000 },
  });
  const head = await invoke<{ status: number; statusText: string }>("plugin:http|fetch_send", { rid });
  const body = await invoke<number[]>("plugin:http|fetch_read_body", { rid });
  if (head.status < 200 || head.status > 299) throw new Error(`the update feed answered ${head.status} ${head.statusText}`.trim());
  return new TextDecoder().decode(new Uint8Array(body));
}

// The newer version the feed offers, or null when this one is current.
export async function checkForUpdate(): Promise<{ current: string; offer: UpdateOffer | null }> {
  const [current, text] = await Promise.all([currentVersion(), fetchText(installation().updateFeed)]);
  const offer = parseFeed(text);
  return { current, offer: compareVersions(offer.version, current) > 0 ? offer : null };
}

// Downloads the installer (and its signature) with percentage progress,
// then asks the program to start it; a refusal arrives as the rejection.
export async function installUpdate(offer: UpdateOffer, progress: (percent: number, what: string) => void): Promise<void> {
  let what = "installer";
  const stop = listen<unknown>("download-progress", (p) => {
    if (typeof p === "number" && isFinite(p)) progress(Math.min(100, p), what);
  });
  try {
    const filename = installerFileName(offer.url);
    progress(0, what);
    const path = await invoke<string>("download_update", { url: offer.url, filename });
    progress(100, what);
    if (offer.signature) {
      what = "signature";
      await invoke("download_update", { url: offer.signature, filename: `${filename}.sig` });
      progress(100, what);
    }
    await invoke("run_installer", { path });
  } finally {
    stop();
  }
}
