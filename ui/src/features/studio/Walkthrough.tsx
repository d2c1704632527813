// The guided walkthrough: the open workflow's steps in plain language, one at a time.
import { presentComponent } from "./model/catalog";
import type { WorkflowNode } from "./model/types";

export const WALKTHROUGH_DISMISSED_KEY = "corvane:studio:walkthrough-dismissed";

export function Walkthrough({
  nodes,
  step,
  onStep,
  onDismiss,
}: {
  nodes: WorkflowNode[];
  step: number;
  onStep: (step: number) => void;
  onDismiss: () => void;
}) {
  const current = nodes.length === 0 ? undefined : nodes[Math.min(step, nodes.length - 1)];
  const index = current === undefined ? 0 : Math.min(step, nodes.length - 1);
  return (
    <section className="studio-walkthrough" aria-label="Guided walkthrough">
      <div className="studio-walkthrough__head">
        <h2 className="studio__section-title">Guided walkthrough</h2>
        <span>{nodes.length === 0 ? "No steps yet" : `Step ${index + 1} of ${nodes.length}`}</span>
        <button type="button" className="button button--ghost" onClick={onDismiss}>
          Dismiss
        </button>
      </div>
      <p>Follow the workflow from top to bottom. Each step explains its job in plain language; reviews pause until you decide.</p>
      {current !== undefined && (
        <p className="studio-walkthrough__current">
          {current.id} — {presentComponent(current.componentType).description}
        </p>
      )}
      <ol className="studio-walkthrough__steps">
        {nodes.map((node, i) => (
          <li key={node.id + ":" + i} aria-current={i === index ? "step" : undefined}>
            {i + 1}. {presentComponent(node.componentType).description}
          </li>
        ))}
      </ol>
      <div className="studio-walkthrough__nav">
        <button type="button" className="button" disabled={index === 0} onClick={() => onStep(index - 1)}>
          Previous
        </button>
        <button
          type="button"
          className="button"
          disabled={nodes.length === 0 || index >= nodes.length - 1}
          onClick={() => onStep(index + 1)}
        >
          Next step
        </button>
      </div>
    </section>
  );
}
