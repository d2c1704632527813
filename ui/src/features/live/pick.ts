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
