// A stand-in for the shell's bridge in jsdom: commands answered by handlers the test gives,
// events sent by the test, and a record of every call.
import type { CommandArgs, CorvaneIpc, NativeEvent } from "../native/bridge";

export type CommandHandler = (args: CommandArgs) => unknown;

export interface FakeBridge {
  calls: { command: string; args: CommandArgs }[];
  /** Delivers an event to every listener of that name. */
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  callsOf(command: string): CommandArgs[];
}

/** Installs the bridge; a handler may return a value, a promise, or throw. Unknown commands reject as the shell does. */
export function installFakeBridge(handlers: Record<string, CommandHandler> = {}): FakeBridge {
  const calls: { command: string; args: CommandArgs }[] = [];
  const listeners = new Map<number, { event: string; handler: (event: NativeEvent) => void }>();
  let nextId = 1;
  const ipc: CorvaneIpc = {
    async invoke(command, args = {}) {
      calls.push({ command, args });
      const handler = handlers[command];
      if (handler === undefined) throw new Error("Command " + command + " not found");
      return handler(args);
    },
    async listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    async unlisten(_event, id) {
      listeners.delete(id);
    },
    async emit() {},
    async emitTo() {},
  };
  window.__CORVANE_IPC__ = ipc;
  return {
    calls,
    emit(event, payload) {
      for (const [id, entry] of [...listeners]) {
        if (entry.event === event) entry.handler({ event, id, payload });
      }
    },
    listenerCount: (event) => [...listeners.values()].filter((entry) => entry.event === event).length,
    callsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
  };
}
