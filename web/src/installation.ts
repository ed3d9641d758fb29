// Values this installation sets for the pages (README, "Installation
// settings"). The program puts them in place before any page script runs.
export interface Installation {
  updateFeed: string; // address of the update feed; empty: updates are not configured
}

declare global {
  interface Window {
    __MURMEL_INSTALLATION__?: Partial<Installation>;
  }
}

export function installation(): Installation {
  const given = window.__MURMEL_INSTALLATION__ ?? {};
  return { updateFeed: typeof given.updateFeed === "string" ? given.updateFeed.trim() : "" };
}
