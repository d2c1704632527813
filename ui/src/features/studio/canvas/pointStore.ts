import type { NodeLayout } from "../model/types";

/**
 * A point that changes on every pointer move, read by the one layer that follows it (the
 * dragged node, the hit paths near the pointer), so the canvas itself does not render for it.
 */
export class PointStore {
  private at: NodeLayout | null = null;
  private readonly listeners = new Set<() => void>();
  get = (): NodeLayout | null => this.at;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  set(at: NodeLayout | null): void {
    if (at === this.at) return;
    this.at = at;
    for (const listener of this.listeners) listener();
  }
}
