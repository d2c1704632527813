// The inspector beside the canvas: the selected component's details and settings, or the
// selected connection. Text fields are committed when they lose focus (the position fields
// also on Enter), so typing sends nothing until the value is complete.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { Link } from "react-router";
import type { CatalogModel, ToolProfile } from "../../api/workflows";
import type { EditOutcome } from "./model/editor";
import { presentComponent } from "./model/catalog";
import type { EditCommand, WorkflowGraph, WorkflowNode } from "./model/types";
import { positionsOf } from "./canvas/geometry";
import type { Selection, ViewMode } from "./studioTypes";
import {
  contextCommit,
  contextText,
  evidenceText,
  flagCommit,
  iterationsCommit,
  iterationsText,
  jsonCommit,
  jsonText,
  modelOptionLabel,
  positionValue,
  rubricCommit,
  rubricText,
  toolProfileCommit,
  verificationCommit,
  verificationText,
} from "./inspectorRules";

type Config = Record<string, unknown>;

export interface NodeInspectorProps {
  graph: WorkflowGraph;
  selection: Selection;
  mode: ViewMode;
  models: CatalogModel[];
  hardwareTier: string;
  /** null when the profiles could not be read: the choice is then hidden. */
  toolProfiles: ToolProfile[] | null;
  onCommand: (command: EditCommand) => Promise<EditOutcome>;
  onDuplicate: (nodeId: string) => void;
  onPutInGroup: (nodeId: string) => void;
  onTakeOut: (nodeId: string) => void;
  onDelete: () => void;
}

/**
 * A field's text: the source value until the user edits it, and the source again whenever it
 * changes while the field is not being edited.
 */
function useFieldText(source: string) {
  const [text, setText] = useState(source);
  const focused = useRef(false);
  const latestSource = useRef(source);
  latestSource.current = source;
  useEffect(() => {
    if (!focused.current) setText(source);
  }, [source]);
  return {
    text,
    setText,
    reset: () => setText(latestSource.current),
    bind: {
      onFocus: () => {
        focused.current = true;
      },
      onChange: (event: { target: { value: string } }) => setText(event.target.value),
    },
    blurred: () => {
      focused.current = false;
    },
  };
}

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
  const send = (next: Config | null) => (next === null ? Promise.resolve<EditOutcome>("dropped") : onCommand({ type: "updateNodeConfig", nodeId: node.id, config: next }));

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
            <Flag config={config} send={send} flag="pauseAtProviderCheckpoint" label="Pause at the next provider checkpoint for expert inspection" />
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

type Send = (next: Config | null) => Promise<EditOutcome>;

/** Sends the text's commit; when nothing is sent or the edit is not taken, the field shows the node's value again. */
async function commitText(field: ReturnType<typeof useFieldText>, next: Config | null, send: Send) {
  field.blurred();
  if (next === null) {
    field.reset();
    return;
  }
  if ((await send(next)) !== "accepted") field.reset();
}

function ModelSection(props: NodeInspectorProps & { node: WorkflowNode; config: Config; send: Send; isAgent: boolean }) {
  const { node, config, send, models, hardwareTier, toolProfiles, isAgent } = props;
  const modelId = useId();
  const contextId = useId();
  const profileId = useId();
  const context = useFieldText(contextText(config));
  const assigned = node.modelConfigurationId;
  const assignedModel = models.find((model) => model.id === assigned);
  const profile = typeof config.toolProfileId === "string" ? config.toolProfileId : "";
  const enabledProfiles = (toolProfiles ?? []).filter((p) => p.enabled);
  return (
    <div className="inspector__group">
      <label className="field" htmlFor={modelId}>
        <span className="field__label">Model (from the local catalog)</span>
      </label>
      <select
        id={modelId}
        className="field__input"
        value={assigned ?? ""}
        onChange={(event) => {
          const value = event.target.value;
          void props.onCommand(
            value === "" ? { type: "setNodeModel", nodeId: node.id } : { type: "setNodeModel", nodeId: node.id, modelConfigurationId: value },
          );
        }}
      >
        <option value="">No model assigned yet</option>
        {assigned !== undefined && assignedModel === undefined && <option value={assigned}>{assigned}</option>}
        {models.map((model) => (
          <option key={model.id} value={model.id}>
            {modelOptionLabel(model)}
          </option>
        ))}
      </select>
      <label className="field" htmlFor={contextId}>
        <span className="field__label">Context for this node (tokens)</span>
      </label>
      <input
        id={contextId}
        className="field__input"
        inputMode="numeric"
        value={context.text}
        {...context.bind}
        onBlur={() => void commitText(context, contextCommit(config, context.text), send)}
      />
      <p className="inspector__note">
        Blank follows this model&apos;s loop, then the model&apos;s own setting. A smaller context leaves room on a small card. Only the
        context can be set per node.
      </p>
      {assigned === undefined && <p className="inspector__warning">This component cannot be published until a model is assigned.</p>}
      {isAgent && toolProfiles !== null && (
        <>
          <label className="field" htmlFor={profileId}>
            <span className="field__label">Tool profile for this node</span>
          </label>
          <select id={profileId} className="field__input" value={profile} onChange={(event) => void send(toolProfileCommit(config, event.target.value))}>
            <option value="">Default (coding)</option>
            {enabledProfiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label} ({p.id})
              </option>
            ))}
            {profile !== "" && !enabledProfiles.some((p) => p.id === profile) && <option value={profile}>{profile} (unavailable)</option>}
          </select>
          <p className="inspector__note">
            The tools, instructions and rules this node&apos;s coding loop runs with. Manage them under Settings, Tool profiles. A profile that is
            disabled or removed blocks publishing.
          </p>
        </>
      )}
      {isAgent && (
        <>
          <p className="inspector__evidence">{evidenceText(assignedModel, assigned, models, hardwareTier)}</p>
          {assigned === undefined && (
            <Link to="/models" className="button button--link">
              Open the Models workspace
            </Link>
          )}
        </>
      )}
    </div>
  );
}

function IterationsField({ config, send }: { config: Config; send: Send }) {
  const id = useId();
  const field = useFieldText(iterationsText(config));
  return (
    <div className="inspector__group">
      <label className="field" htmlFor={id}>
        <span className="field__label">Maximum iterations (1–100)</span>
      </label>
      <input
        id={id}
        className="field__input"
        type="number"
        min={1}
        max={100}
        step={1}
        value={field.text}
        onFocus={field.bind.onFocus}
        onChange={(event) => {
          field.setText(event.target.value);
          void send(iterationsCommit(config, event.target.value));
        }}
        onBlur={() => {
          field.blurred();
          field.reset();
        }}
      />
    </div>
  );
}

function EvaluatorSection({ config, send }: { config: Config; send: Send }) {
  const commandsId = useId();
  const rubricId = useId();
  const commands = useFieldText(verificationText(config));
  const rubric = useFieldText(rubricText(config));
  return (
    <div className="inspector__group">
      <h3 className="inspector__subtitle">Evaluator definition</h3>
      <label className="field" htmlFor={commandsId}>
        <span className="field__label">Verification commands (one per line)</span>
      </label>
      <textarea
        id={commandsId}
        className="field__input"
        rows={3}
        placeholder="node test.mjs"
        value={commands.text}
        {...commands.bind}
        onBlur={() => void commitText(commands, verificationCommit(config, commands.text), send)}
      />
      <label className="field" htmlFor={rubricId}>
        <span className="field__label">Model rubric (optional)</span>
      </label>
      <textarea
        id={rubricId}
        className="field__input"
        rows={2}
        placeholder="The candidate satisfies the requested behavior."
        value={rubric.text}
        {...rubric.bind}
        onBlur={() => void commitText(rubric, rubricCommit(config, rubric.text), send)}
      />
    </div>
  );
}

function Flag({ config, send, flag, label }: { config: Config; send: Send; flag: string; label: string }) {
  return (
    <label className="check">
      <input type="checkbox" checked={config[flag] === true} onChange={(event) => void send(flagCommit(config, flag, event.target.checked))} />
      <span>{label}</span>
    </label>
  );
}

function JsonField({ config, send }: { config: Config; send: Send }) {
  const id = useId();
  const field = useFieldText(jsonText(config));
  const [error, setError] = useState("");
  return (
    <div className="inspector__group">
      <label className="field" htmlFor={id}>
        <span className="field__label">Configuration (JSON)</span>
      </label>
      <textarea
        id={id}
        className="field__input inspector__json"
        rows={6}
        spellCheck={false}
        value={field.text}
        {...field.bind}
        onBlur={() => {
          const result = jsonCommit(config, field.text);
          if (!result.ok) {
            // The text stays as typed, so the user can mend it.
            field.blurred();
            setError(result.error);
            return;
          }
          setError("");
          void commitText(field, result.config, send);
        }}
      />
      {error !== "" && (
        <p className="inspector__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function PositionFields(props: NodeInspectorProps & { node: WorkflowNode }) {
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
