// A node's position as two fields; Enter or leaving both commits the move.
import { useId, type KeyboardEvent } from "react";
import { positionsOf } from "../canvas/geometry";
import type { WorkflowNode } from "../model/types";
import { positionValue } from "../inspectorRules";
import type { NodeInspectorProps } from "./props";
import { useFieldText } from "./fieldText";

export function PositionFields(props: NodeInspectorProps & { node: WorkflowNode }) {
  const { node, graph, onCommand } = props;
  const at = positionsOf(graph).get(node.id) ?? { x: 0, y: 0 };
  const xId = useId();
  const yId = useId();
  const x = useFieldText(String(at.x));
  const y = useFieldText(String(at.y));
  const commit = async () => {
    const nx = positionValue(x.text);
    const ny = positionValue(y.text);
    if (nx === null || ny === null || (nx === at.x && ny === at.y)) {
      x.reset();
      y.reset();
      return;
    }
    const outcome = await onCommand({ type: "moveNode", nodeId: node.id, layout: { x: nx, y: ny } });
    if (outcome !== "accepted") {
      x.reset();
      y.reset();
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void commit();
    }
  };
  return (
    <div className="inspector__group">
      <h3 className="inspector__subtitle">Position on the canvas</h3>
      <div className="inspector__position">
        <label className="field" htmlFor={xId}>
          <span className="field__label">x</span>
        </label>
        <input
          id={xId}
          className="field__input"
          inputMode="numeric"
          value={x.text}
          {...x.bind}
          onKeyDown={onKeyDown}
          onBlur={(event) => {
            x.blurred();
            // Moving between the two fields is still one edit.
            if (event.relatedTarget !== document.getElementById(yId)) void commit();
          }}
        />
        <label className="field" htmlFor={yId}>
          <span className="field__label">y</span>
        </label>
        <input
          id={yId}
          className="field__input"
          inputMode="numeric"
          value={y.text}
          {...y.bind}
          onKeyDown={onKeyDown}
          onBlur={(event) => {
            y.blurred();
            if (event.relatedTarget !== document.getElementById(xId)) void commit();
          }}
        />
      </div>
    </div>
  );
}
