import type { KeyboardEvent } from "react";
import type { Drill } from "./analysisRules";

/** A chart element that drills: a button to the keyboard as well as the pointer. */
export function drillProps(label: string, onActivate: () => void) {
  return {
    role: "button",
    tabIndex: 0,
    "aria-label": label,
    className: "analysis__drill",
    onClick: onActivate,
    onKeyDown: (event: KeyboardEvent) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        onActivate();
      }
    },
  };
}

export type DrillHandler = (drill: Drill) => void;
