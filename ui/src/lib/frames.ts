// Long work in steps: a large reply is parsed and decoded in separate tasks, so the page can
// draw between them instead of stalling for their sum.

/**
 * Resolves in a task of its own. The browser draws between tasks when a frame is due, so a step
 * waits for no frame that is not due; waiting for one would add up to a frame's time to every large
 * reply.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
