// One node box on the canvas: its title band, sockets and labels, or, while the canvas is
// zoomed out too far to read them, the same box drawn by one element.
import { memo, useState, type KeyboardEvent, type PointerEvent } from "react";
import { presentComponent, type Accent, type PortDefinition } from "../model/catalog";
import type { SocketRef } from "../model/sockets";
import type { WorkflowNode } from "../model/types";
import type { ViewMode } from "../studioTypes";
import { NODE_HEIGHT, NODE_WIDTH, SOCKET_RADIUS, socketOffset } from "./geometry";

export const ACCENT_COLOURS: Record<Accent, string> = {
  sky: "#0ea5e9",
  violet: "#8b5cf6",
  teal: "#14b8a6",
  indigo: "#6366f1",
  amber: "#f59e0b",
  slate: "#64748b",
  rose: "#f43f5e",
  emerald: "#10b981",
};

export function statusColour(status: string): string {
  if (status === "passed") return "#10b981";
  if (status === "failed") return "#ef4444";
  if (status === "running") return "#06b6d4";
  return "#94a3b8";
}

/** The status word takes the theme's status colour of the outline's hue, which reads on either theme. */
function statusTone(status: string): "passed" | "failed" | "running" | "other" {
  return status === "passed" || status === "failed" || status === "running" ? status : "other";
}

const SELECTED_COLOUR = "#06b6d4";

export function nodeTitle(node: WorkflowNode, mode: ViewMode): string {
  const label = presentComponent(node.componentType).label;
  return mode === "guided" ? label : `${label} · ${node.id}`;
}

export function socketName(node: string, port: string, side: "input" | "output"): string {
  return `${node}.${port} ${side}`;
}

/** Enter or Space on a focused element does what a click does. */
export function activate(event: KeyboardEvent, action: () => void) {
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    event.stopPropagation();
    action();
  }
}

/**
 * The socket rings of a compact node as background layers of a box reaching one socket
 * radius (and the border) past either side, each ring where its socket button would sit.
 */
function socketRings(inputs: readonly PortDefinition[], outputs: readonly PortDefinition[]): string | undefined {
  const inset = SOCKET_RADIUS;
  const ring = (x: string, y: number) =>
    `radial-gradient(circle at ${x} ${y}px, var(--corvane-bg) 0 ${SOCKET_RADIUS - 2}px, var(--node-accent) ${SOCKET_RADIUS - 2}px ${SOCKET_RADIUS}px, transparent ${SOCKET_RADIUS}px)`;
  const rings = [
    ...inputs.map((_, i) => ring(`${inset}px`, socketOffset(i, inputs.length))),
    ...outputs.map((_, i) => ring(`calc(100% - ${inset}px)`, socketOffset(i, outputs.length))),
  ];
  return rings.length === 0 ? undefined : rings.join(", ");
}

export interface NodeViewProps {
  node: WorkflowNode;
  x: number;
  y: number;
  /**
   * Its sockets, labels and body drawn as elements of their own. Without it the box is one
   * element with its title and socket rings as pictures, until the pointer is over it or it
   * holds the focus.
   */
  detailed: boolean;
  /** Being dragged: the drag layer draws it meanwhile, so here it waits unseen. */
  lifted?: boolean;
  /** The drag layer's picture of the node: no locators, nothing to focus. */
  picture?: boolean;
  mode: ViewMode;
  selected: boolean;
  status: string | undefined;
  highlighted: boolean;
  collapsed: boolean;
  /** "|input:task||output:result|": the sockets that would pass the check against the pending one. */
  candidates: string;
  /** "|side:port|" of the pending socket when it is on this node. */
  pending: string;
  onPointerDown: (nodeId: string, event: PointerEvent<HTMLElement>) => void;
  onSelect: (nodeId: string) => void;
  onSocket: (socket: SocketRef) => void;
  onToggle: (nodeId: string) => void;
}

export const NodeView = memo(function NodeView(props: NodeViewProps) {
  const { node, x, y, lifted, picture, mode, selected, status, highlighted, collapsed, candidates, pending } = props;
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const definition = presentComponent(node.componentType);
  const title = nodeTitle(node, mode);
  const outline = status !== undefined ? statusColour(status) : selected ? SELECTED_COLOUR : undefined;
  const detailed = props.detailed || hovered || focused;
  const sockets = (side: "input" | "output") => {
    const ports = side === "input" ? definition.inputs : definition.outputs;
    return ports.map((port, index) => {
      const key = `|${side}:${port.name}|`;
      const text = (mode === "expert" ? `${port.name}:${port.type}` : port.name) + (side === "input" && port.required ? "*" : "");
      const top = socketOffset(index, ports.length);
      return (
        <div key={key} className={`node__socket node__socket--${side}`} style={{ top }}>
          <button
            type="button"
            className={"socket" + (candidates.includes(key) ? " socket--candidate" : "") + (pending === key ? " socket--pending" : "")}
            style={{ width: SOCKET_RADIUS * 2, height: SOCKET_RADIUS * 2 }}
            aria-label={socketName(node.id, port.name, side)}
            aria-pressed={pending === key}
            onPointerDown={(event) => event.stopPropagation()}
            onClick={(event) => {
              event.stopPropagation();
              props.onSocket({ node: node.id, port: port.name, side });
            }}
          />
          <span className="node__socket-label" aria-hidden="true">
            {text}
          </span>
        </div>
      );
    });
  };
  const rings = detailed || mode === "guided" ? undefined : socketRings(definition.inputs, definition.outputs);
  return (
    <div
      className={
        "node node--" +
        definition.family +
        (detailed ? "" : " node--compact") +
        (selected ? " node--selected" : "") +
        (highlighted ? " node--updated" : "") +
        (lifted ? " node--lifted" : "")
      }
      data-node-id={picture ? undefined : node.id}
      data-title={detailed ? undefined : title}
      role={picture ? undefined : "group"}
      aria-label={picture ? undefined : title}
      aria-current={selected && !picture ? "true" : undefined}
      tabIndex={picture ? undefined : 0}
      style={{
        left: x,
        top: y,
        width: NODE_WIDTH,
        height: NODE_HEIGHT,
        borderColor: outline,
        ["--node-accent" as string]: ACCENT_COLOURS[definition.accent],
        ["--node-sockets" as string]: rings,
      }}
      onPointerDown={(event) => props.onPointerDown(node.id, event)}
      onPointerEnter={picture ? undefined : () => setHovered(true)}
      onPointerLeave={picture ? undefined : () => setHovered(false)}
      onFocus={picture ? undefined : () => setFocused(true)}
      onBlur={picture ? undefined : (event) => setFocused(event.currentTarget.contains(event.relatedTarget))}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget) activate(event, () => props.onSelect(node.id));
      }}
    >
      {detailed && (
        <>
          {status !== undefined && <span className={"node__status node__status--" + statusTone(status)}>{status}</span>}
          {highlighted && <span className="node__updated-label">Updated by Pellwick: {node.id}</span>}
          <div className="node__title">
            <span className="node__title-text">{title}</span>
            {definition.container && (
              <button
                type="button"
                className="node__toggle"
                aria-label={(collapsed ? "Expand " : "Collapse ") + node.id}
                aria-expanded={!collapsed}
                onPointerDown={(event) => event.stopPropagation()}
                onClick={(event) => {
                  event.stopPropagation();
                  props.onToggle(node.id);
                }}
              >
                {collapsed ? "+" : "−"}
              </button>
            )}
          </div>
          <div className="node__body">
            {mode === "expert" && (
              <span className="node__type">
                {node.componentType} v{node.componentVersion}
              </span>
            )}
            {mode === "guided" && <span className="node__text">{definition.description}</span>}
          </div>
          {mode !== "guided" && sockets("input")}
          {mode !== "guided" && sockets("output")}
        </>
      )}
    </div>
  );
});
