import type { KeyboardEvent } from "react";

/** A row or card that picks a job by click, Enter or Space. */
export function pickHandlers(pick: () => void) {
  return {
    tabIndex: 0,
    onClick: pick,
    onKeyDown: (event: KeyboardEvent) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        pick();
      }
    },
  };
}

/** A table row that picks its job, marked while it is the job followed (`current`). */
export function pickedRowProps(id: string, current: string | null, onPick: (id: string) => void) {
  return {
    className: current === id ? "live__row--current" : undefined,
    "aria-selected": current === id,
    ...pickHandlers(() => onPick(id)),
  };
}
