// The conversation: each entry its own memoised row, so a streamed token draws the entry it
// belongs to and nothing else; a long conversation draws only the entries in view. The box
// follows its end while the reader is there (or has just asked), and leaves a reader who has
// scrolled up where they are.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { VirtualRows } from "../../../components/VirtualRows";
import { AnswerMarkdown } from "./AnswerMarkdown";
import type { ConversationEntry } from "./conversation";

const INVISIBLE = "\u200b";
// Up to this many entries are all drawn; each finished answer is a Markdown tree to build.
const PLAIN_ENTRIES = 24;
// A first guess at an entry's height before it is measured.
const ENTRY_HEIGHT = 200;
// The box counts as at its end within this many pixels of it.
const BOTTOM_SLACK = 24;

function PhaseLine({ phase, rate }: { phase: string; rate: number }) {
  const text =
    phase === "retrieving"
      ? "Searching documentation"
      : phase === "thinking"
        ? "Thinking"
        : phase === "streaming"
          ? rate > 0
            ? rate + " tok/s"
            : "Generating"
          : null;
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

type EntryProps = { entry: ConversationEntry; live: boolean };

// Another window's write brings every entry as a new object; only those that changed are drawn again.
function sameEntry(before: EntryProps, after: EntryProps): boolean {
  if (before.live !== after.live) return false;
  const [a, b] = [before.entry, after.entry];
  return (
    a === b ||
    (a.question === b.question &&
      a.answer === b.answer &&
      a.citations.length === b.citations.length &&
      a.citations.every((citation, at) => citation === b.citations[at]))
  );
}

/** One question and its answer: plain text while it streams, Markdown once it has arrived. */
const EntryView = memo(function EntryView({ entry, live }: EntryProps) {
  return (
    <article className="pellwick-entry">
      <p className="pellwick-entry__question">{entry.question}</p>
      <div className="pellwick-entry__answer">
        {live ? (
          <p className="pellwick-entry__plain">{entry.answer === "" ? INVISIBLE : entry.answer}</p>
        ) : (
          entry.answer !== "" && <AnswerMarkdown text={entry.answer} />
        )}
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
}, sameEntry);

export const ConversationLog = memo(function ConversationLog({
  entries,
  streaming,
  phase,
  rate,
  asked,
}: {
  entries: ConversationEntry[];
  /** The entry being answered. */
  streaming: number | undefined;
  phase: string | undefined;
  rate: number;
  /** Counts the questions asked here: each one brings the box back to its end. */
  asked: number;
}) {
  // Entries with an empty answer are left out, but for the one being answered.
  const shown = useMemo(() => {
    const kept: { entry: ConversationEntry; index: number }[] = [];
    entries.forEach((entry, index) => {
      if (entry.answer !== "" || index === streaming) kept.push({ entry, index });
    });
    return kept;
  }, [entries, streaming]);

  const box = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  const toEnd = useCallback(() => {
    const element = box.current;
    if (atEnd.current && element !== null) element.scrollTop = element.scrollHeight;
  }, []);
  useLayoutEffect(() => {
    atEnd.current = true;
  }, [asked]);
  useLayoutEffect(toEnd, [toEnd, shown, phase, asked]);
  // Entries measured once drawn can grow the list; a reader at the end stays there.
  useEffect(() => {
    const list = box.current?.firstElementChild;
    if (list == null || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(toEnd);
    observer.observe(list);
    return () => observer.disconnect();
  }, [toEnd]);

  const live = phase !== undefined ? streaming : undefined;
  return (
    <div className="pellwick-conversation" role="log" aria-label="Conversation">
      <VirtualRows
        items={shown}
        label="Questions and answers"
        plainUpTo={PLAIN_ENTRIES}
        rowHeight={ENTRY_HEIGHT}
        scrollerRef={box}
        scrollerClassName="pellwick-conversation__scroller"
        initialOffset={shown.length * ENTRY_HEIGHT}
        rowKey={(row) => row.index}
        onScroll={() => {
          const element = box.current;
          if (element !== null) atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight <= BOTTOM_SLACK;
        }}
        render={(row) => <EntryView entry={row.entry} live={row.index === live} />}
      />
      {phase !== undefined && <PhaseLine phase={phase} rate={rate} />}
    </div>
  );
});
