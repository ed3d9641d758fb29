// The one API the pages use to reach the program: commands answer through a
// promise, events arrive through listeners. The program injects it before any
// page script runs.
export type Unlisten = () => void;

interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Unlisten;
}

declare global {
  interface Window {
    __MURMEL__?: NativeBridge;
  }
}

function bridge(): NativeBridge {
  const b = window.__MURMEL__;
  if (!b) throw new Error("not running inside Murmel");
  return b;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, cb: (payload: T) => void): Unlisten {
  return bridge().listen(event, (p) => cb(p as T));
}
