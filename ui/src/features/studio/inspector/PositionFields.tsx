// A node's position as two fields; Enter or leaving both commits the move.
import { useId, type KeyboardEvent } from "react";
import { TextField } from "../../../components/Field";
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
  const coordinates = [
    { axis: "x", field: x, id: xId, otherId: yId },
    { axis: "y", field: y, id: yId, otherId: xId },
  ];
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
        {coordinates.map(({ axis, field, id, otherId }) => (
          <TextField
            key={axis}
            label={axis}
            id={id}
            inputMode="numeric"
            value={field.text}
            {...field.bind}
            onKeyDown={onKeyDown}
            onBlur={(event) => {
              field.blurred();
              // Moving between the two fields is still one edit.
              if (event.relatedTarget !== document.getElementById(otherId)) void commit();
            }}
          />
        ))}
      </div>
    </div>
  );
}
