// The open run of one workflow: start, load, reconnect, cancel, review, and the 2000 ms poll
// while it runs. One session belongs to one open workflow; the page makes a new one when
// another workflow opens and disposes the old one, which stops its timer and drops every
// reply still on its way.
import { cancelRun, fetchRun, startRun, submitReview, type ReviewDecision, type RunDetail, type RunInputs } from "../../../api/studioRuns";
import { studioFailureText } from "../../../api/workflows";
import { runNeedsPolling } from "./runRules";

export const POLL_INTERVAL_MS = 2000;

export const RUN_TEXTS = {
  startFailed: "The run could not start",
  loadFailed: "That persisted run could not be loaded",
  otherWorkflow: "That run belongs to a different workflow. Open its workflow before loading it.",
  cancelFailed: "The run could not be cancelled",
  reviewFailed: "That decision was refused",
  reconnectedReview: "Reconnected to a run waiting for review.",
  reconnected: "Reconnected to the last workflow run.",
} as const;

const LAST_RUN_PREFIX = "corvane:studio:last-run:";

/** The browser's record of each workflow's last run id; storage that refuses is ignored. */
export const lastRunStore = {
  get(workflowId: string): string | null {
    try {
      return window.localStorage.getItem(LAST_RUN_PREFIX + workflowId);
    } catch {
      return null;
    }
  },
  set(workflowId: string, runId: string): void {
    try {
      window.localStorage.setItem(LAST_RUN_PREFIX + workflowId, runId);
    } catch {
      // Without storage the run is simply not reconnected next time.
    }
  },
  remove(workflowId: string): void {
    try {
      window.localStorage.removeItem(LAST_RUN_PREFIX + workflowId);
    } catch {
      // Nothing stored, nothing to remove.
    }
  },
};

export type RunAction = "start" | "load" | "cancel" | "review";

export interface RunSessionState {
  detail: RunDetail | null;
  busy: RunAction | null;
  error: string;
  status: string;
}

const initial: RunSessionState = { detail: null, busy: null, error: "", status: "" };

export class RunSession {
  readonly workflowId: string;
  private state: RunSessionState = initial;
  private readonly listeners = new Set<() => void>();
  private disposed = false;
  // Raised by every action that sets the open run: a poll or action reply from before it is dropped.
  private epoch = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(workflowId: string) {
    this.workflowId = workflowId;
  }

  getState = (): RunSessionState => this.state;

  get isDisposed(): boolean {
    return this.disposed;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(change: Partial<RunSessionState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  /** Stops the poll and drops every reply still outstanding. */
  dispose(): void {
    this.disposed = true;
    this.stopPolling();
    this.listeners.clear();
  }

  private stopPolling(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedulePoll(): void {
    this.stopPolling();
    const detail = this.state.detail;
    if (this.disposed || detail === null || !runNeedsPolling(detail)) return;
    const epoch = this.epoch;
    const runId = detail.run.id;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.poll(epoch, runId);
    }, POLL_INTERVAL_MS);
  }

  private async poll(epoch: number, runId: string): Promise<void> {
    let detail: RunDetail | null = null;
    try {
      detail = await fetchRun(runId);
    } catch {
      // A failed poll is retried on the next beat.
    }
    // Adopted only for the run still open in this session, and only if nothing replaced it meanwhile.
    if (this.disposed || epoch !== this.epoch || this.state.detail?.run.id !== runId) return;
    if (detail !== null && detail.run.id === runId) this.update({ detail });
    this.schedulePoll();
  }

  private belongsHere(detail: RunDetail): boolean {
    return detail.run.workflowId === this.workflowId;
  }

  /** Runs one action that may set the open run; false when it was overtaken or refused. */
  private async act(
    action: RunAction,
    work: () => Promise<RunDetail>,
    fallback: string,
    onDetail?: (detail: RunDetail) => string | null,
  ): Promise<boolean> {
    const epoch = ++this.epoch;
    this.stopPolling();
    this.update({ busy: action, error: "", status: "" });
    try {
      const detail = await work();
      if (this.disposed || epoch !== this.epoch) return false;
      const refusal = onDetail?.(detail) ?? null;
      if (refusal !== null) {
        this.update({ busy: null, error: refusal });
        this.schedulePoll();
        return false;
      }
      this.update({ busy: null, detail });
      this.schedulePoll();
      return true;
    } catch (error) {
      if (this.disposed || epoch !== this.epoch) return false;
      this.update({ busy: null, error: studioFailureText(error, fallback) });
      this.schedulePoll();
      return false;
    }
  }

  private remember = (detail: RunDetail): null => {
    lastRunStore.set(this.workflowId, detail.run.id);
    return null;
  };

  start(initialInputs: RunInputs, stepMode: boolean): Promise<boolean> {
    return this.act("start", () => startRun(this.workflowId, initialInputs, stepMode), RUN_TEXTS.startFailed, this.remember);
  }

  load(runId: string): Promise<boolean> {
    return this.act(
      "load",
      () => fetchRun(runId),
      RUN_TEXTS.loadFailed,
      (detail) => (this.belongsHere(detail) ? this.remember(detail) : RUN_TEXTS.otherWorkflow),
    );
  }

  cancel(): Promise<boolean> {
    const open = this.state.detail;
    if (open === null) return Promise.resolve(false);
    return this.act("cancel", async () => fetchRun(await cancelRun(open.run.id)), RUN_TEXTS.cancelFailed);
  }

  review(decision: ReviewDecision, note: string): Promise<boolean> {
    const open = this.state.detail;
    if (open === null || open.pendingReview === null) return Promise.resolve(false);
    const nodeId = open.pendingReview.nodeId;
    return this.act("review", () => submitReview(open.run.id, nodeId, decision, note), RUN_TEXTS.reviewFailed, this.remember);
  }

  /** Opens the workflow's last run when one is stored; a stored run of another workflow, or one that cannot be read, is forgotten. */
  async reconnect(): Promise<void> {
    const runId = lastRunStore.get(this.workflowId);
    if (runId === null || runId === "") return;
    const epoch = this.epoch;
    let detail: RunDetail | null;
    try {
      detail = await fetchRun(runId);
    } catch {
      detail = null;
    }
    if (this.disposed) return;
    if (detail === null || !this.belongsHere(detail)) {
      // Only forget it if nothing newer was stored meanwhile.
      if (lastRunStore.get(this.workflowId) === runId) lastRunStore.remove(this.workflowId);
      return;
    }
    // A run the user started or loaded meanwhile wins.
    if (epoch !== this.epoch) return;
    this.update({ detail, status: detail.pendingReview !== null ? RUN_TEXTS.reconnectedReview : RUN_TEXTS.reconnected });
    this.schedulePoll();
  }
}
