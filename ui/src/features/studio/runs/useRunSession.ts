// The run session of the open workflow, as React state.
import { useEffect, useState, useSyncExternalStore } from "react";
import { RunSession, type RunSessionState } from "./runSession";

const idle: RunSessionState = { detail: null, busy: null, error: "", status: "" };
const noSubscription = () => () => {};

/** The session of the open workflow: made when it opens, disposed when it closes or the panel goes. */
export function useRunSession(workflowId: string | null): { session: RunSession | null; state: RunSessionState } {
  const [session, setSession] = useState<RunSession | null>(null);
  useEffect(() => {
    if (workflowId === null) {
      setSession(null);
      return;
    }
    const created = new RunSession(workflowId);
    setSession(created);
    void created.reconnect();
    return () => created.dispose();
  }, [workflowId]);
  const live = session !== null && session.workflowId === workflowId && !session.isDisposed ? session : null;
  const state = useSyncExternalStore(live?.subscribe ?? noSubscription, live?.getState ?? (() => idle));
  return { session: live, state };
}
