// The guided walkthrough's place and whether the user put it away; the choice outlives the page.
import { useState } from "react";
import { WALKTHROUGH_DISMISSED_KEY } from "./Walkthrough";

function readDismissed(): boolean {
  try {
    return window.localStorage.getItem(WALKTHROUGH_DISMISSED_KEY) === "true";
  } catch {
    return false;
  }
}

function writeDismissed(dismissed: boolean) {
  try {
    if (dismissed) window.localStorage.setItem(WALKTHROUGH_DISMISSED_KEY, "true");
    else window.localStorage.removeItem(WALKTHROUGH_DISMISSED_KEY);
  } catch {
    // Storage refused: the walkthrough simply shows again next time.
  }
}

export function useWalkthrough() {
  const [dismissed, setDismissed] = useState(readDismissed);
  const [step, setStep] = useState(0);
  const remember = (value: boolean) => {
    writeDismissed(value);
    setDismissed(value);
  };
  return {
    dismissed,
    step,
    setStep,
    dismiss: () => remember(true),
    resume: () => remember(false),
    /** Shown again from its first step. */
    restart: () => {
      remember(false);
      setStep(0);
    },
  };
}

export type WalkthroughState = ReturnType<typeof useWalkthrough>;
