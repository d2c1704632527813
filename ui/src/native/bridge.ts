// The only module that talks to the desktop shell. The shell injects its bridge into app
// pages only, before any script of the page runs; in a plain browser it is absent and
// every call here says so instead of failing somewhere deeper.

/** An event as the shell delivers it to a listener. */
export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type NativeEventHandler<T = unknown> = (event: NativeEvent<T>) => void;

/** Stops a listener; calling it again does nothing. */
export type UnlistenFn = () => void;

export type CommandArgs = Record<string, unknown>;

/** The object the shell places at `window.__CORVANE_IPC__`. */
export interface CorvaneIpc {
  invoke(command: string, args?: CommandArgs): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __CORVANE_IPC__?: CorvaneIpc;
  }
}

function bridge(): CorvaneIpc | undefined {
  if (typeof window === "undefined") return undefined;
  const ipc = window.__CORVANE_IPC__;
  return ipc !== undefined && ipc !== null && typeof ipc.invoke === "function" ? ipc : undefined;
}

function requireBridge(what: string): CorvaneIpc {
  const ipc = bridge();
  if (ipc === undefined) {
    throw new Error(what + " needs the Corvane desktop shell; this page is running in a plain browser");
  }
  return ipc;
}

function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(typeof reason === "string" ? reason : String(reason));
}

/** True when the page runs inside the desktop shell's window. */
export function isNative(): boolean {
  return bridge() !== undefined;
}

/** Calls a shell command; rejects with the shell's error text. The answer is read by the caller. */
export async function invoke(command: string, args?: CommandArgs): Promise<unknown> {
  const ipc = requireBridge('The command "' + command + '"');
  try {
    return await ipc.invoke(command, args);
  } catch (reason) {
    throw asError(reason);
  }
}

/** Subscribes to a shell event; resolves to the function that ends the subscription. */
export async function listen(event: string, handler: NativeEventHandler): Promise<UnlistenFn> {
  const ipc = requireBridge('Listening for "' + event + '"');
  let id: number;
  try {
    id = await ipc.listen(event, handler);
  } catch (reason) {
    throw asError(reason);
  }
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    // The page may be going away; a listener that can no longer be removed is harmless.
    ipc.unlisten(event, id).catch(() => undefined);
  };
}

/** Sends an event to every window of the application. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const ipc = requireBridge('Sending "' + event + '"');
  try {
    await ipc.emit(event, payload);
  } catch (reason) {
    throw asError(reason);
  }
}

/** Sends an event to the window with the given label. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  const ipc = requireBridge('Sending "' + event + '"');
  try {
    await ipc.emitTo(label, event, payload);
  } catch (reason) {
    throw asError(reason);
  }
}
