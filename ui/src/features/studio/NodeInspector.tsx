// The inspector beside the canvas: the selected component's details and settings, or the
// selected connection. Text fields are committed when they lose focus (the position fields
// also on Enter); the sections are in inspector/.
import type { EditOutcome } from "./model/editor";
import { presentComponent } from "./model/catalog";
import type { WorkflowNode } from "./model/types";
import type { Config } from "./inspector/fieldText";
import type { NodeInspectorProps } from "./inspector/props";
import { EvaluatorSection } from "./inspector/EvaluatorSection";
import { Flag } from "./inspector/Flag";
import { IterationsField } from "./inspector/IterationsField";
import { JsonField } from "./inspector/JsonField";
import { ModelSection } from "./inspector/ModelSection";
import { PositionFields } from "./inspector/PositionFields";

export type { NodeInspectorProps };

export function NodeInspector(props: NodeInspectorProps) {
  const { graph, selection } = props;
  if (selection?.kind === "edge") {
    const edge = graph.edges.find((candidate) => candidate.id === selection.id);
    if (edge !== undefined) {
      return (
        <section className="inspector" aria-label="Inspector">
          <h2 className="inspector__title">Connection</h2>
          <p>
            from {edge.from.node}.{edge.from.port}
          </p>
          <p>
            to {edge.to.node}.{edge.to.port}
          </p>
          {props.mode === "expert" && <p className="inspector__mono">id {edge.id}</p>}
          <button type="button" className="button button--danger" onClick={props.onDelete}>
            Delete connection
          </button>
        </section>
      );
    }
  }
  const node = selection?.kind === "node" ? graph.nodes.find((candidate) => candidate.id === selection.id) : undefined;
  if (node === undefined) {
    return (
      <section className="inspector" aria-label="Inspector">
        <h2 className="inspector__title">Inspector</h2>
        <p className="inspector__muted">Select a component or a connection on the canvas to see and change its details.</p>
      </section>
    );
  }
  return <NodeDetails key={node.id} {...props} node={node} />;
}

function NodeDetails(props: NodeInspectorProps & { node: WorkflowNode }) {
  const { node, graph, mode, onCommand } = props;
  const definition = presentComponent(node.componentType);
  const config: Config = node.config ?? {};
  const isAgent = node.componentType === "agent";
  const usesModel = isAgent || node.componentType === "evaluator";
  const send = (next: Config | null) =>
    next === null ? Promise.resolve<EditOutcome>("dropped") : onCommand({ type: "updateNodeConfig", nodeId: node.id, config: next });

  return (
    <section className="inspector" aria-label="Inspector">
      <h2 className="inspector__title">{definition.label}</h2>
      <p className="inspector__muted">{definition.description}</p>
      <p className="inspector__mono">id {node.id}</p>
      {mode === "expert" && (
        <p className="inspector__mono">
          type {node.componentType} v{node.componentVersion}
        </p>
      )}
      {node.parentId !== undefined && <p>inside {node.parentId}</p>}
      {definition.inputs.length > 0 && (
        <div className="inspector__group">
          <h3 className="inspector__subtitle">Inputs</h3>
          <ul className="inspector__inputs">
            {definition.inputs.map((port) => {
              const connected = graph.edges.some((edge) => edge.to.node === node.id && edge.to.port === port.name);
              return (
                <li key={port.name}>
                  {connected ? "●" : "○"} {port.name}
                  {mode === "expert" ? `:${port.type}` : ""}
                  {port.required ? " (required)" : ""}
                </li>
              );
            })}
          </ul>
        </div>
      )}
      {usesModel && <ModelSection {...props} config={config} send={send} isAgent={isAgent} />}
      {node.componentType === "loop" && <IterationsField config={config} send={send} />}
      {node.componentType === "evaluator" && <EvaluatorSection config={config} send={send} />}
      {node.componentType !== "review" && (
        <div className="inspector__group">
          <Flag config={config} send={send} flag="pauseBefore" label="Pause before this component" />
          <Flag config={config} send={send} flag="pauseAfter" label="Pause after this component for expert inspection" />
          {isAgent && (
            <Flag
              config={config}
              send={send}
              flag="pauseAtProviderCheckpoint"
              label="Pause at the next provider checkpoint for expert inspection"
            />
          )}
        </div>
      )}
      <JsonField config={config} send={send} />
      <PositionFields {...props} />
      <div className="inspector__actions">
        <button type="button" className="button" onClick={() => props.onDuplicate(node.id)}>
          Duplicate
        </button>
        {node.parentId === undefined ? (
          <button type="button" className="button" onClick={() => props.onPutInGroup(node.id)}>
            Put in a group
          </button>
        ) : (
          <button type="button" className="button" onClick={() => props.onTakeOut(node.id)}>
            Take out of {node.parentId}
          </button>
        )}
        <button type="button" className="button button--danger" onClick={props.onDelete}>
          Delete
        </button>
      </div>
    </section>
  );
}
