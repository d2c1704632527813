export interface PellwickAnchor {
  id: string;
  label?: string;
}

export interface PellwickCommandOption {
  id: string;
  label?: string;
}

export interface PellwickTourStep {
  anchorId: string;
  label: string;
  description?: string;
}

export interface PellwickTour {
  id: string;
  title: string;
  steps: PellwickTourStep[];
}

export type Notice = { text: string; tone: "error" | "info" };

/** Runs a panel action: clears the notice, holds the busy flag, shows a failure as the notice. */
export type RunAction = (action: () => Promise<void>) => Promise<void>;
