// The stored conversation, shared by the main window's panel and the pop-out's: each writes
// after every change, and each takes the other's entries while it is not answering itself.
import { useCallback, useEffect, useRef, useState } from "react";

export const CONVERSATION_KEY = "corvane:pellwick:conversation";

export interface ConversationEntry {
  question: string;
  answer: string;
  citations: string[];
}

function isEntry(value: unknown): value is ConversationEntry {
  if (typeof value !== "object" || value === null) return false;
  const { question, answer, citations } = value as Record<string, unknown>;
  return typeof question === "string" && typeof answer === "string" && Array.isArray(citations);
}

/** A stored conversation: anything but an array is empty; malformed entries are dropped. */
export function parseConversation(text: string | null): ConversationEntry[] {
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isEntry).map((entry) => ({
    question: entry.question,
    answer: entry.answer,
    citations: entry.citations.map((citation) => (typeof citation === "string" ? citation : JSON.stringify(citation))),
  }));
}

function read(key: string): ConversationEntry[] {
  try {
    return parseConversation(window.localStorage.getItem(key));
  } catch {
    return [];
  }
}

export function useConversation(key: string, busy: boolean) {
  const [entries, setEntriesState] = useState<ConversationEntry[]>(() => read(key));
  // The latest list, so that a change made right after another builds on it.
  const current = useRef(entries);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const setEntries = useCallback((next: ConversationEntry[]) => {
    current.current = next;
    setEntriesState(next);
  }, []);

  // Read again on mount: a panel coming back from the pop-out finds what was asked there.
  useEffect(() => {
    setEntries(read(key));
    const adopt = (event: StorageEvent) => {
      if (event.key !== key || busyRef.current) return;
      setEntries(parseConversation(event.newValue));
    };
    window.addEventListener("storage", adopt);
    return () => window.removeEventListener("storage", adopt);
  }, [key, setEntries]);

  const write = useCallback(
    (next: ConversationEntry[]) => {
      try {
        const text = JSON.stringify(next);
        if (window.localStorage.getItem(key) !== text) window.localStorage.setItem(key, text);
      } catch {
        // storage full or refused: the conversation lives on in memory
      }
    },
    [key],
  );

  const update = useCallback(
    (change: (current: ConversationEntry[]) => ConversationEntry[]) => {
      const next = change(current.current);
      setEntries(next);
      write(next);
    },
    [write, setEntries],
  );

  return { entries, update };
}
