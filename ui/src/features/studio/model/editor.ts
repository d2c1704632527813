// The open workflow's draft and every change to it. Edits go through one queue, so each is
// sent with the newest version known when its turn comes and two quick edits never race;
// opening another workflow drops whatever is still queued and every late reply.
import { WorkflowVersionConflict, getDraft, redoEdit, sendCommand, studioFailureText, undoEdit } from "../../../api/workflows";
import type { EditCommand, WorkflowDraft } from "./types";

export const EDIT_REFUSED = "That change was refused";
export const OPEN_FAILED = "Could not open that workflow";

export interface EditorState {
  workflowId: string | null;
  draft: WorkflowDraft | null;
  /** Undone steps that can be redone; back to 0 after any other accepted edit. */
  redoCount: number;
  status: string;
  error: string;
}

/** What became of one edit: dropped means it was never sent or its reply came too late. */
export type EditOutcome = "accepted" | "conflict" | "refused" | "dropped";

/** An edit's outcome with the draft the services accepted it into (null unless accepted). */
export interface EditResult {
  outcome: EditOutcome;
  draft: WorkflowDraft | null;
}

export interface EditorOptions {
  /** Called after every accepted edit, undo or redo, so the page can clear its marks and highlights. */
  onChanged?: () => void;
}

const closed: EditorState = { workflowId: null, draft: null, redoCount: 0, status: "", error: "" };

export class WorkflowEditor {
  private state: EditorState = closed;
  private readonly listeners = new Set<() => void>();
  // Raised on every open or close; work started under an older session is dropped.
  private session = 0;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly options: EditorOptions;

  constructor(options: EditorOptions = {}) {
    this.options = options;
  }

  getState = (): EditorState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(change: Partial<EditorState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  setStatus(status: string): void {
    this.update({ status });
  }

  setError(error: string): void {
    this.update({ error });
  }

  get canUndo(): boolean {
    return this.state.draft !== null && this.state.draft.version > 0;
  }

  get canRedo(): boolean {
    return this.state.draft !== null && this.state.redoCount > 0;
  }

  /** Opens a workflow afresh: nothing of the previous one survives, queued edits included. */
  async open(workflowId: string): Promise<boolean> {
    const session = ++this.session;
    this.update({ ...closed, workflowId });
    try {
      const draft = await getDraft(workflowId);
      if (session !== this.session) return false;
      this.update({ draft });
      return true;
    } catch {
      if (session === this.session) this.update({ error: OPEN_FAILED });
      return false;
    }
  }

  close(): void {
    this.session++;
    this.update(closed);
  }

  /** Queues one edit command; it is sent once every earlier edit has been answered. */
  submit(command: EditCommand): Promise<EditOutcome> {
    return this.enqueue(command, null).then((result) => result.outcome);
  }

  /**
   * Queues a command prepared for the draft at `baseVersion` and sends it at that version,
   * not the newest: when edits it never saw were accepted meanwhile, the services answer
   * with a version conflict and the draft reloads, as for any stale edit.
   */
  submitAt(command: EditCommand, baseVersion: number): Promise<EditResult> {
    return this.enqueue(command, baseVersion);
  }

  private enqueue(command: EditCommand, baseVersion: number | null): Promise<EditResult> {
    const session = this.session;
    const turn = this.queue.then(() => this.send(session, command, baseVersion));
    this.queue = turn;
    return turn;
  }

  private async send(session: number, command: EditCommand, baseVersion: number | null): Promise<EditResult> {
    const { workflowId, draft } = this.state;
    if (session !== this.session || workflowId === null || draft === null) return { outcome: "dropped", draft: null };
    try {
      const accepted = await sendCommand(workflowId, baseVersion ?? draft.version, command);
      if (session !== this.session) return { outcome: "dropped", draft: null };
      this.update({ draft: accepted, redoCount: 0, status: "" });
      this.options.onChanged?.();
      return { outcome: "accepted", draft: accepted };
    } catch (error) {
      return { outcome: await this.refused(session, error), draft: null };
    }
  }

  /** Undoes the last accepted edit; sent directly, not queued. */
  async undo(): Promise<EditOutcome> {
    return this.step(undoEdit, +1, this.canUndo);
  }

  async redo(): Promise<EditOutcome> {
    return this.step(redoEdit, -1, this.canRedo);
  }

  private async step(
    call: (workflowId: string, baseVersion: number) => Promise<WorkflowDraft>,
    redoChange: 1 | -1,
    allowed: boolean,
  ): Promise<EditOutcome> {
    const { workflowId, draft } = this.state;
    if (!allowed || workflowId === null || draft === null) return "dropped";
    const session = this.session;
    try {
      const next = await call(workflowId, draft.version);
      if (session !== this.session) return "dropped";
      this.update({ draft: next, redoCount: Math.max(0, this.state.redoCount + redoChange), status: "" });
      this.options.onChanged?.();
      return "accepted";
    } catch (error) {
      return this.refused(session, error);
    }
  }

  private async refused(session: number, error: unknown): Promise<EditOutcome> {
    if (session !== this.session) return "dropped";
    if (!(error instanceof WorkflowVersionConflict)) {
      this.update({ error: studioFailureText(error, EDIT_REFUSED) });
      return "refused";
    }
    this.update({ status: error.message });
    await this.reload();
    return "conflict";
  }

  /** Reads the open workflow's draft again, e.g. after the server changed it (an applied diff). */
  async reload(): Promise<void> {
    const session = this.session;
    const workflowId = this.state.workflowId;
    if (workflowId === null) return;
    try {
      const draft = await getDraft(workflowId);
      if (session === this.session) this.update({ draft });
    } catch (reloadError) {
      if (session === this.session) this.update({ error: studioFailureText(reloadError, OPEN_FAILED) });
    }
  }
}
