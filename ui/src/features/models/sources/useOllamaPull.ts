// An Ollama pull: its progress feed, its stored record and the recovery after a reload.
import { useCallback, useEffect, useRef, useState } from "react";
import { openPullStream, verifyOllamaModel } from "../../../api/modelSources";
import { readSseBody } from "../../../lib/sse";
import { type LabActions } from "./labActions";
import {
  PULL_RECORD_KEY,
  browserStorage,
  storedText,
  parsePullRecord,
  pullEventOf,
  pullResultMessage,
  storePullRecord,
  type PullProgress,
  type PullRecord,
} from "./sourceRules";
import { messageOf } from "../../../lib/readers";

export const RECOVERY_NOT_SAVED =
  "Recovery status could not be saved (the endpoint may contain credentials or browser storage may be unavailable).";

const PULL_FAILED = "Ollama pull failed";

export type Recovery =
  | { model: string; endpoint: string; state: "checking" }
  | { model: string; endpoint: string; state: "missing" }
  | { model: string; endpoint: string; state: "failed"; text: string };

export interface OllamaPull {
  progress: PullProgress | null;
  recovery: Recovery | null;
  /** The stored record found at page start: its fields fill the pull form. */
  restored: PullRecord | null;
  notice: string | null;
  pull: (endpoint: string, model: string) => Promise<boolean>;
  checkRecovery: () => void;
  dismissRecovery: () => void;
}

const readRecord = (): PullRecord | null => parsePullRecord(storedText(PULL_RECORD_KEY));

function removeRecord() {
  try {
    browserStorage()?.removeItem(PULL_RECORD_KEY);
  } catch {
    // Nothing stored can be removed where storage is unavailable.
  }
}

export function useOllamaPull(actions: LabActions): OllamaPull {
  const [restored] = useState<PullRecord | null>(readRecord);
  const [progress, setProgress] = useState<PullProgress | null>(restored?.progress ?? null);
  const [recovery, setRecovery] = useState<Recovery | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const mounted = useRef(true);
  const actionsRef = useRef(actions);
  actionsRef.current = actions;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const check = useCallback(async (model: string, endpoint: string) => {
    setRecovery({ model, endpoint, state: "checking" });
    try {
      const outcome = await verifyOllamaModel(endpoint, model);
      if (!mounted.current) return;
      if (outcome.installed) {
        removeRecord();
        setRecovery(null);
        setProgress(null);
        actionsRef.current.setMessage(
          "Recovered Ollama pull: " + model + " is installed" + (outcome.digest ? " (" + outcome.digest + ")" : "") + ".",
        );
      } else {
        setRecovery({ model, endpoint, state: "missing" });
      }
    } catch (reason) {
      if (!mounted.current) return;
      setRecovery({
        model,
        endpoint,
        state: "failed",
        text: "Could not confirm the previous Ollama pull: " + messageOf(reason, "Could not verify the previous Ollama pull."),
      });
    }
  }, []);

  useEffect(() => {
    if (restored !== null) void check(restored.model, restored.endpoint);
  }, [restored, check]);

  const pull = useCallback((endpointField: string, modelField: string): Promise<boolean> => {
    const endpoint = endpointField.trim();
    const model = modelField.trim();
    setNotice(null);
    setRecovery(null);
    const startedAt = new Date().toISOString();
    const storage = browserStorage();
    const stored = storePullRecord(storage, endpoint, model, startedAt);
    if (!stored) setNotice(RECOVERY_NOT_SAVED);
    // The stream is one lab action from its opening to its result, so the lab is busy until it ends.
    const stream = async () => {
      try {
        const body = await openPullStream(endpoint, model);
        let result: { value: unknown } | null = null;
        await readSseBody(body, (data) => {
          const event = pullEventOf(data);
          if (event === null) return;
          if (event.kind === "error") throw new Error(event.error);
          if (event.kind === "result") result = { value: event.result };
          else {
            if (mounted.current) setProgress(event.progress);
            if (stored) storePullRecord(storage, endpoint, model, startedAt, event.progress);
          }
        });
        const finished = result as { value: unknown } | null;
        if (finished === null) throw new Error("Ollama progress stream ended before returning a result");
        const message = pullResultMessage(finished.value, model);
        removeRecord();
        if (mounted.current) {
          setRecovery(null);
          setProgress(null);
        }
        return message;
      } catch (reason) {
        if (stored && mounted.current) setRecovery({ model, endpoint, state: "failed", text: messageOf(reason, PULL_FAILED) });
        throw reason;
      }
    };
    return actionsRef.current.run("pull", stream, { reload: true, fallback: PULL_FAILED });
  }, []);

  return {
    progress,
    recovery,
    restored,
    notice,
    pull,
    checkRecovery: () => {
      if (recovery !== null) void check(recovery.model, recovery.endpoint);
    },
    dismissRecovery: () => {
      removeRecord();
      setRecovery(null);
      setProgress(null);
    },
  };
}
