import { useCallback, useRef, useState, type RefObject } from "react";
import { readExplainItem } from "../runtime/replies";
import type { PellwickRuntime } from "../runtime/runtimeClient";
import { STORAGE_FULL_TEXT, type ConversationEntry } from "./conversation";
import { ConversationLog } from "./ConversationLog";
import { QuestionBox } from "./QuestionBox";
import type { RunAction } from "./types";

export const NO_MATCH_ANSWER =
  "I couldn't find that in this app's documentation. Try asking about what the app does, how to set it up, or how to fix a problem.";
const COULD_NOT_ANSWER = "The Pellwick could not answer that.";

const nextFrame = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });

/** The list with the entry at `index` given another answer (and citations): the other entries stay the same objects. */
function withAnswer(entries: ConversationEntry[], index: number, answer: string, citations?: string[]): ConversationEntry[] {
  const entry = entries[index];
  if (entry === undefined) return entries;
  const next = entries.slice();
  next[index] = { ...entry, answer, ...(citations ? { citations } : {}) };
  return next;
}

export function ExplainView({
  runtime,
  providerId,
  model,
  entries,
  update,
  flush,
  storageFull,
  busy,
  run,
  questionBox,
}: {
  runtime: PellwickRuntime;
  providerId: string;
  model?: string;
  entries: ConversationEntry[];
  update: (change: (current: ConversationEntry[]) => ConversationEntry[]) => void;
  /** Writes the conversation to storage now, when it changed since the last write. */
  flush: () => void;
  storageFull: boolean;
  busy: boolean;
  run: RunAction;
  questionBox: RefObject<HTMLTextAreaElement | null>;
}) {
  const [phase, setPhase] = useState<string | undefined>(undefined);
  const [rate, setRate] = useState(0);
  const [streaming, setStreaming] = useState<number | undefined>(undefined);
  const [asked, setAsked] = useState(0);

  // The question box gets one callback for good, so that a streamed token never draws it again.
  const latest = useRef({ runtime, providerId, model, update, flush, run });
  latest.current = { runtime, providerId, model, update, flush, run };

  const ask = useCallback((question: string) => {
    const { runtime, providerId, model, update, flush, run } = latest.current;
    void run(async () => {
      let index = 0;
      update((current) => {
        index = current.length;
        return [...current, { question, answer: "", citations: [] }];
      });
      const setEntry = (answer: string, citations?: string[]) => update((current) => withAnswer(current, index, answer, citations));
      setAsked((count) => count + 1);
      setStreaming(index);
      setPhase("retrieving");
      setRate(0);
      await nextFrame();

      let answer = "";
      let citations: string[] = [];
      try {
        const request = { question, providerId, ...(model !== undefined ? { model } : {}) };
        if (runtime.explainStream) {
          const started = performance.now();
          let count = 0;
          const appended = (piece: string) => {
            answer += piece;
            count += 1;
            setPhase("streaming");
            const elapsed = (performance.now() - started) / 1000;
            if (elapsed > 0.5 && count % 3 === 0) setRate(Math.round(count / elapsed));
          };
          for await (const item of runtime.explainStream(request)) {
            const read = readExplainItem(item);
            if (read.kind === "event") {
              const { status, message, citations: listed, token } = read.event;
              if (status !== undefined) {
                if (status === "error") throw new Error(message !== undefined && message.trim() !== "" ? message : COULD_NOT_ANSWER);
                if (status === "no_match") answer = NO_MATCH_ANSWER;
                setPhase(status);
              }
              if (listed !== undefined) citations = listed;
              if (token !== undefined && token !== "") appended(token);
            } else {
              appended(read.text);
            }
            setEntry(answer);
          }
        } else {
          const reply = await runtime.explain(request);
          answer = reply.answer ?? "";
          citations = reply.citations;
        }
      } finally {
        setRate(0);
        setPhase(undefined);
        setEntry(answer, citations);
        setStreaming(undefined);
        flush();
      }
    });
  }, []);

  return (
    <div className="pellwick-explain">
      <ConversationLog entries={entries} streaming={streaming} phase={phase} rate={rate} asked={asked} />
      {storageFull && (
        <p className="pellwick-notice" role="status">
          {STORAGE_FULL_TEXT}
        </p>
      )}
      <QuestionBox busy={busy} onAsk={ask} box={questionBox} />
    </div>
  );
}
