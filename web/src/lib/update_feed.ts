// The update feed: a JSON document at the installation's feed address,
//   {"version": "0.2.0", "url": "https://…/murmel-0.2.0.run",
//    "signature": "https://…/murmel-0.2.0.run.sig", "notes": "…"}
// "signature" and "notes" are optional; the installer is started only when
// its signature verifies, so a feed without one offers nothing that runs.

export interface UpdateOffer {
  version: string;
  url: string;
  signature: string;
  notes: string;
}

const VERSION = /^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?$/;

export function parseFeed(text: string): UpdateOffer {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    throw new Error("the update feed is not JSON");
  }
  if (typeof doc !== "object" || doc === null || Array.isArray(doc)) throw new Error("the update feed is not a JSON object");
  const d = doc as Record<string, unknown>;
  const text_ = (key: string, required: boolean): string => {
    const v = d[key];
    if (v === undefined || v === null) {
      if (required) throw new Error(`the update feed has no "${key}"`);
      return "";
    }
    if (typeof v !== "string") throw new Error(`the update feed's "${key}" is not text`);
    return v;
  };
  const offer = { version: text_("version", true), url: text_("url", true), signature: text_("signature", false), notes: text_("notes", false) };
  if (!VERSION.test(offer.version)) throw new Error(`the update feed's version "${offer.version}" is not a version number`);
  if (!/^https?:\/\//.test(offer.url)) throw new Error(`the update feed's installer address "${offer.url}" is not an http(s) address`);
  if (offer.signature && !/^https?:\/\//.test(offer.signature))
    throw new Error(`the update feed's signature address "${offer.signature}" is not an http(s) address`);
  return offer;
}

// Orders two version numbers (major.minor.patch, a pre-release below its
// release): negative when a is older, 0 when equal, positive when newer.
export function compareVersions(a: string, b: string): number {
  const pa = VERSION.exec(a.trim());
  const pb = VERSION.exec(b.trim());
  if (!pa || !pb) throw new Error(`cannot compare the versions "${a}" and "${b}"`);
  for (let i = 1; i <= 3; i++) {
    const d = Number(pa[i]) - Number(pb[i]);
    if (d !== 0) return d;
  }
  if (pa[4] === pb[4]) return 0;
  if (pa[4] === undefined) return 1;
  if (pb[4] === undefined) return -1;
  return pa[4] < pb[4] ? -1 : 1;
}

// The installer's file name in the temporary folder: the last part of the
// address's path when it is a plain name, else a fixed one.
export function installerFileName(url: string): string {
  let name = "";
  try {
    name = decodeURIComponent(new URL(url).pathname.split("/").pop() ?? "");
  } catch {
    name = "";
  }
  const plain = name !== "" && name !== "." && name !== ".." && !/[\\/:\0]/.test(name);
  return plain ? name : "murmel-update";
}
