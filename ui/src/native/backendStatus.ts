// The shell's start-up status as the page follows it: every "backend-status" event, and one
// query for the status before the first event. The start-up gate and the local API's fetch
// wrapper follow it by the same rules, so they never disagree about whether the services run.
import { backendStatus, onBackendStatus, type BackendStatus } from "./commands";

export const OPEN_STATUS: BackendStatus = { ready: true, phase: "Ready" };
export const START_STATUS: BackendStatus = { ready: false, phase: "Starting" };

export interface StatusFollower {
  /** Resolves once the page listens and the query has answered (or failed). */
  settled: Promise<void>;
  stop(): void;
}

/**
 * Calls `onChange` with each status the shell reports. The query is sent once the listener is
 * registered, so no event falls between them; its reply counts only while no event has come
 * (an event is always the newer word). A failed query opens: a gate held for ever is worse.
 */
export function followBackendStatus(onChange: (status: BackendStatus) => void): StatusFollower {
  let stopped = false;
  let heardEvent = false;
  let unlisten: (() => void) | undefined;
  const adoptReply = (status: BackendStatus) => {
    if (!stopped && !heardEvent) onChange(status);
  };
  const settled = onBackendStatus((status) => {
    if (stopped) return;
    heardEvent = true;
    onChange(status);
  })
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      () => undefined, // no events then: the query's answer is all the page learns
    )
    .then(() => backendStatus())
    .then(adoptReply, () => adoptReply(OPEN_STATUS));
  return {
    settled,
    stop() {
      stopped = true;
      unlisten?.();
    },
  };
}
