// The stored conversation, shared by the main window's panel and the pop-out's: each takes
// the other's entries while it is not answering itself. A long conversation is hundreds of
// kilobytes of JSON, so it is written at most every half second while an answer streams and
// once more when the answer ends, never for each token; and the longer it is, the longer
// the pause between two writes, so that a stream writes no more than about half a megabyte
// a second.
import { useCallback, useEffect, useRef, useState } from "react";
import { decodeOr, object, string, type Decoder } from "../../../api/decode";

export const CONVERSATION_KEY = "corvane:pellwick:conversation";

export const WRITE_INTERVAL_MS = 500;
const WRITTEN_PER_MS = 500;

/** The pause after writing `length` characters before the next write. */
export function writeInterval(length: number): number {
  return Math.max(WRITE_INTERVAL_MS, Math.round(length / WRITTEN_PER_MS));
}

export const STORAGE_FULL_TEXT = "Storage is full, so only the newest questions are saved.";

export interface ConversationEntry {
  question: string;
  answer: string;
  citations: string[];
}

/** Citations as stored: a list, its items as text (anything else as its JSON). */
const storedCitations: Decoder<string[]> = (value, at) =>
  Array.isArray(value)
    ? { ok: true, value: value.map((citation) => (typeof citation === "string" ? citation : JSON.stringify(citation))) }
    : { ok: false, error: at + " is not a list" };

const storedEntry = object({ question: string, answer: string, citations: storedCitations });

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
  const entries: ConversationEntry[] = [];
  for (const item of parsed) {
    const entry = decodeOr(item, storedEntry, null);
    if (entry !== null) entries.push(entry);
  }
  return entries;
}

function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// By name: the exception may come from another realm than this module's DOMException.
function isQuotaError(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const { name, code } = error as { name?: unknown; code?: unknown };
  return name === "QuotaExceededError" || name === "NS_ERROR_DOM_QUOTA_REACHED" || code === 22;
}

/**
 * Writes `entries` from `from` on under `key`. When the storage quota refuses them, the
 * newest entries that fit are written instead; the answer is the index of the first entry
 * stored and the length of the text written, or null when storage refused the write for
 * another reason.
 */
export function storeConversation(key: string, entries: ConversationEntry[], from: number): { from: number; length: number } | null {
  const storage = window.localStorage;
  try {
    const text = JSON.stringify(from === 0 ? entries : entries.slice(from));
    storage.setItem(key, text);
    return { from, length: text.length };
  } catch (error) {
    if (!isQuotaError(error)) return null;
  }
  // The largest tail that fits, by halving: each entry is turned into JSON once.
  const parts = entries.map((entry) => JSON.stringify(entry));
  let length = 0;
  const fits = (start: number) => {
    try {
      const text = "[" + parts.slice(start).join(",") + "]";
      storage.setItem(key, text);
      length = text.length;
      return true;
    } catch (error) {
      if (isQuotaError(error)) return false;
      throw error;
    }
  };
  try {
    // A refused write leaves the stored value as it was, so what is stored at the end is the
    // last tail that fitted: the one from `fitting`.
    let refused = Math.min(from, entries.length);
    let fitting = entries.length;
    if (!fits(fitting)) return null;
    let written = length;
    while (fitting - refused > 1) {
      const middle = Math.floor((refused + fitting) / 2);
      if (fits(middle)) {
        fitting = middle;
        written = length;
      } else refused = middle;
    }
    return { from: fitting, length: written };
  } catch {
    return null;
  }
}

export function useConversation(key: string, busy: boolean) {
  const [first] = useState(() => {
    const text = readText(key);
    return { text, entries: parseConversation(text) };
  });
  const [entries, setEntriesState] = useState<ConversationEntry[]>(first.entries);
  // The latest list, so that a change made right after another builds on it.
  const current = useRef(entries);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  // Once the quota was reached, the stored copy leaves out the entries before this one.
  const storedFrom = useRef(0);
  const [storageFull, setStorageFull] = useState(false);
  const dirty = useRef(false);
  const writtenLength = useRef(first.text?.length ?? 0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setEntries = useCallback((next: ConversationEntry[]) => {
    current.current = next;
    setEntriesState(next);
  }, []);

  const flush = useCallback(() => {
    if (timer.current !== null) {
      clearTimeout(timer.current);
      timer.current = null;
    }
    if (!dirty.current) return;
    dirty.current = false;
    let stored: { from: number; length: number } | null;
    try {
      stored = storeConversation(key, current.current, storedFrom.current);
    } catch {
      stored = null; // storage refused: the conversation lives on in memory
    }
    if (stored === null) return;
    storedFrom.current = stored.from;
    writtenLength.current = stored.length;
    if (stored.from > 0) setStorageFull(true);
  }, [key]);

  // Read again on mount: a panel coming back from the pop-out finds what was asked there.
  // What was read a moment ago is left as it is, so its entries are not drawn twice.
  useEffect(() => {
    const text = readText(key);
    if (text !== first.text || current.current !== first.entries) setEntries(parseConversation(text));
    storedFrom.current = 0;
    writtenLength.current = text?.length ?? 0;
    const adopt = (event: StorageEvent) => {
      if (event.key !== key || busyRef.current) return;
      setEntries(parseConversation(event.newValue));
      storedFrom.current = 0;
      writtenLength.current = event.newValue?.length ?? 0;
    };
    window.addEventListener("storage", adopt);
    // A window closing mid-answer keeps what had arrived.
    window.addEventListener("pagehide", flush);
    return () => {
      window.removeEventListener("storage", adopt);
      window.removeEventListener("pagehide", flush);
      flush();
    };
  }, [key, first, setEntries, flush]);

  const update = useCallback(
    (change: (current: ConversationEntry[]) => ConversationEntry[]) => {
      setEntries(change(current.current));
      dirty.current = true;
      timer.current ??= setTimeout(flush, writeInterval(writtenLength.current));
    },
    [setEntries, flush],
  );

  return { entries, update, flush, storageFull };
}
