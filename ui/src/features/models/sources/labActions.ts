// What the laboratory page lends its sections: one action at a time, the two banners, and a
// reload of the lab reply.
export interface LabActions {
  /** The action that runs now, or null; while one runs every action button is disabled. */
  busy: string | null;
  /** Runs `work` as the busy action; a thrown failure goes to the error banner. Resolves true on success. */
  run: (name: string, work: () => Promise<string | void>, options?: { reload?: boolean; fallback?: string }) => Promise<boolean>;
  setBusy: (name: string | null) => void;
  setError: (text: string | null) => void;
  setMessage: (text: string | null) => void;
  reload: () => void;
}
