import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { VirtualRows } from "../../../components/VirtualRows";
import { toText } from "../../../lib/text";
import type { PellwickRuntime } from "../runtime/runtimeClient";
import { AnswerMarkdown } from "./AnswerMarkdown";
import type { ConversationEntry } from "./conversation";
import type { RunAction } from "./types";

export const NO_MATCH_ANSWER =
  "I couldn't find that in this app's documentation. Try asking about what the app does, how to set it up, or how to fix a problem.";
const COULD_NOT_ANSWER = "The Pellwick could not answer that.";
const INVISIBLE = "\u200b";
const MAX_BOX_HEIGHT = 100;

function asRecord(item: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(item);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const nextFrame = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });

function PhaseLine({ phase, rate }: { phase: string; rate: number }) {
  const text =
    phase === "retrieving" ? "Searching documentation" : phase === "thinking" ? "Thinking" : phase === "streaming" ? (rate > 0 ? rate + " tok/s" : "Generating") : null;
  if (text === null) return null;
  return (
    <p className="pellwick-phase" role="status" aria-live="polite">
      {text}
      <span className="pellwick-phase__dots" aria-hidden="true">
        <span>.</span>
        <span>.</span>
        <span>.</span>
      </span>
    </p>
  );
}

export function ExplainView({
  runtime,
  providerId,
  model,
  entries,
  update,
  busy,
  run,
  questionBox,
}: {
  runtime: PellwickRuntime;
  providerId: string;
  model?: string;
  entries: ConversationEntry[];
  update: (change: (current: ConversationEntry[]) => ConversationEntry[]) => void;
  busy: boolean;
  run: RunAction;
  questionBox: RefObject<HTMLTextAreaElement | null>;
}) {
  const [question, setQuestion] = useState("");
  const [phase, setPhase] = useState<string | undefined>(undefined);
  const [rate, setRate] = useState(0);
  const [streaming, setStreaming] = useState<number | undefined>(undefined);
  const box = useRef<HTMLDivElement>(null);
  // The box follows the newest text while the reader is at its end (and whenever an entry is added).
  const atEnd = useRef(true);
  const toEnd = useCallback(() => {
    const element = box.current;
    if (element !== null && atEnd.current) element.scrollTop = element.scrollHeight;
  }, []);
  const count = entries.length;
  useLayoutEffect(() => {
    atEnd.current = true;
  }, [count]);
  useLayoutEffect(toEnd, [toEnd, entries]);
  // Rows measured after they are drawn can grow the list; a reader at the end stays there.
  const listed = count > 0;
  useEffect(() => {
    const list = box.current?.firstElementChild;
    if (!listed || list == null || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(toEnd);
    observer.observe(list);
    return () => observer.disconnect();
  }, [listed, toEnd]);
  // An entry still waiting for its answer is shown only while it streams.
  const shown = useMemo(() => entries.flatMap((entry, index) => (entry.answer === "" && index !== streaming ? [] : [index])), [entries, streaming]);

  const fitBox = (box: HTMLTextAreaElement) => {
    box.style.height = "auto";
    box.style.height = Math.min(box.scrollHeight, MAX_BOX_HEIGHT) + "px";
  };

  const ask = () => {
    const asked = question.trim();
    if (asked === "" || busy) return;
    setQuestion("");
    if (questionBox.current) questionBox.current.style.height = "";
    void run(async () => {
      let index = 0;
      update((current) => {
        index = current.length;
        return [...current, { question: asked, answer: "", citations: [] }];
      });
      const setEntry = (answer: string, citations?: string[]) =>
        update((current) => current.map((entry, at) => (at === index ? { ...entry, answer, ...(citations ? { citations } : {}) } : entry)));
      setStreaming(index);
      setPhase("retrieving");
      setRate(0);
      await nextFrame();

      let answer = "";
      let citations: string[] = [];
      try {
        const request = { question: asked, providerId, ...(model !== undefined ? { model } : {}) };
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
            const record = asRecord(item);
            const handled = record !== null && ("status" in record || "citations" in record || "token" in record);
            if (record !== null && handled) {
              if (typeof record.status === "string") {
                if (record.status === "error") {
                  const message = typeof record.message === "string" && record.message.trim() !== "" ? record.message : COULD_NOT_ANSWER;
                  throw new Error(message);
                }
                if (record.status === "no_match") answer = NO_MATCH_ANSWER;
                setPhase(record.status);
              }
              if (Array.isArray(record.citations)) citations = record.citations.map((citation) => toText(citation));
              if (typeof record.token === "string" && record.token !== "") appended(record.token);
            } else {
              appended(item);
            }
            setEntry(answer);
          }
        } else {
          const reply = await runtime.explain(request);
          answer = toText(reply.answer);
          citations = Array.isArray(reply.citations) ? reply.citations.map((citation) => toText(citation)) : [];
        }
      } finally {
        setRate(0);
        setPhase(undefined);
        setEntry(answer, citations);
        setStreaming(undefined);
      }
    });
  };

  return (
    <div className="pellwick-explain">
      <div className="pellwick-conversation" role="log" aria-label="Conversation">
        <VirtualRows
          count={shown.length}
          label="Questions and answers"
          className="pellwick-conversation__entries"
          rowHeight={120}
          gap={12}
          scrollerRef={box}
          scrollerClassName="pellwick-conversation__scroller"
          rowKey={(at) => shown[at]!}
          onScroll={() => {
            const element = box.current;
            if (element !== null) atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight <= 24;
          }}
          render={(at) => <EntryView entry={entries[shown[at]!]!} plain={phase !== undefined} />}
        />
        {phase !== undefined && <PhaseLine phase={phase} rate={rate} />}
      </div>
      <div className="pellwick-ask">
        <textarea
          ref={questionBox}
          className="pellwick-ask__box"
          rows={1}
          aria-label="Ask Pellwick"
          placeholder="Ask about this app…"
          value={question}
          onChange={(event) => {
            setQuestion(event.target.value);
            fitBox(event.target);
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey) {
              event.preventDefault();
              ask();
            }
          }}
        />
        <button type="button" className="button button--primary" disabled={busy || question.trim() === ""} onClick={ask}>
          Send
        </button>
      </div>
    </div>
  );
}

// Memoised on its entry: a streamed token redraws only the entry it belongs to.
const EntryView = memo(function EntryView({ entry, plain }: { entry: ConversationEntry; plain: boolean }) {
  return (
    <article className="pellwick-entry">
      <p className="pellwick-entry__question">{entry.question}</p>
      <div className="pellwick-entry__answer">
        {plain ? <p className="pellwick-entry__plain">{entry.answer === "" ? INVISIBLE : entry.answer}</p> : entry.answer !== "" && <AnswerMarkdown text={entry.answer} />}
      </div>
      {entry.citations.length > 0 && (
        <ul className="pellwick-citations" aria-label="Sources">
          {entry.citations.map((citation, at) => (
            <li key={at}>
              <code>{citation}</code>
            </li>
          ))}
        </ul>
      )}
    </article>
  );
});
