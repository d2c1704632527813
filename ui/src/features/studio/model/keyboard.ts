// The Studio's keyboard shortcuts. None acts while the user types in a field: Backspace in
// the configuration field must not delete the selected node.

export type StudioShortcut =
  { kind: "clear" } | { kind: "delete" } | { kind: "undo" } | { kind: "redo" } | { kind: "nudge"; dx: -1 | 0 | 1; dy: -1 | 0 | 1 };

export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, select") !== null) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

const ARROWS: Record<string, [-1 | 0 | 1, -1 | 0 | 1]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

export function studioShortcut(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "target">): StudioShortcut | null {
  if (isTypingTarget(event.target)) return null;
  const command = event.ctrlKey || event.metaKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (command) {
    if (key === "z") return { kind: event.shiftKey ? "redo" : "undo" };
    if (key === "y") return { kind: "redo" };
    return null;
  }
  if (key === "Escape") return { kind: "clear" };
  if (key === "Delete" || key === "Backspace") return { kind: "delete" };
  const arrow = ARROWS[key];
  return arrow === undefined ? null : { kind: "nudge", dx: arrow[0], dy: arrow[1] };
}
