// What the laboratory page lends its sections: one action at a time, the two banners, and a
// reload of the lab reply.
export interface LabRunOptions {
  reload?: boolean;
  fallback?: string;
  quiet?: boolean;
}

export interface LabActions {
  /** The action that runs now, or null; while one runs every action button is disabled. */
  busy: string | null;
  /**
   * Runs `work` as the busy action; a thrown failure goes to the error banner. Resolves true on
   * success. `quiet` work reports its own outcome, so the banners stay as they are when it starts.
   */
  run: (name: string, work: () => Promise<string | void>, options?: LabRunOptions) => Promise<boolean>;
  setError: (text: string | null) => void;
  setMessage: (text: string | null) => void;
  reload: () => void;
}
