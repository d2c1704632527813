import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkflowGraph } from "../model/types";
import type { ViewMode } from "../studioTypes";
import { positionsOf } from "./geometry";
import { drawnLines } from "./lines";
import { WorkflowCanvas, type WorkflowCanvasProps } from "./WorkflowCanvas";

const graph: WorkflowGraph = {
  nodes: [
    { id: "task", componentType: "task-input", componentVersion: 1, layout: { x: 0, y: 0 } },
    { id: "loop-1", componentType: "loop", componentVersion: 1, layout: { x: 300, y: 0 }, config: { maxIterations: 3 } },
    { id: "agent-1", componentType: "agent", componentVersion: 1, parentId: "loop-1", layout: { x: 300, y: 200 } },
    { id: "check", componentType: "evaluator", componentVersion: 1, parentId: "loop-1", layout: { x: 600, y: 200 } },
  ],
  edges: [
    { id: "e-task.task--loop-1.input", from: { node: "task", port: "task" }, to: { node: "loop-1", port: "input" } },
    { id: "e-loop-1.result--agent-1.task", from: { node: "loop-1", port: "result" }, to: { node: "agent-1", port: "task" } },
    { id: "e-agent-1.result--check.candidate", from: { node: "agent-1", port: "result" }, to: { node: "check", port: "candidate" } },
  ],
};

function renderCanvas(changes: Partial<WorkflowCanvasProps> = {}) {
  const props: WorkflowCanvasProps = {
    graph,
    mode: "builder",
    selection: null,
    pending: null,
    collapsed: new Set(),
    stepStatuses: {},
    highlights: new Set(),
    onSelect: vi.fn(),
    onSocket: vi.fn(),
    onMove: vi.fn(async () => undefined),
    onToggleCollapse: vi.fn(),
    ...changes,
  };
  const view = render(<WorkflowCanvas {...props} />);
  return { props, rerender: (more: Partial<WorkflowCanvasProps>) => view.rerender(<WorkflowCanvas {...props} {...more} />) };
}

const nodeEl = (id: string) => document.querySelector<HTMLElement>(`[data-node-id="${id}"]`);
const edgeEl = (id: string) => document.querySelector(`[data-edge-id="${id}"]`);
const laneLabels = () => [...document.querySelectorAll(".canvas__lane text")].map((t) => t.textContent);

beforeEach(() => vi.stubGlobal("ResizeObserver", undefined));

describe("the workflow canvas", () => {
  it("shows what each level of detail promises", () => {
    const cases: { mode: ViewMode; title: string; socket: boolean; type: boolean; lanes: string[]; text: boolean }[] = [
      { mode: "guided", title: "Coding agent", socket: false, type: false, lanes: [], text: true },
      { mode: "builder", title: "Coding agent · agent-1", socket: true, type: false, lanes: ["lane 1", "lane 2", "lane 3"], text: false },
      { mode: "expert", title: "Coding agent · agent-1", socket: true, type: true, lanes: ["lane 1", "lane 2", "lane 3"], text: false },
    ];
    for (const { mode, title, socket, type, lanes, text } of cases) {
      const { rerender } = renderCanvas({ mode, stepStatuses: { "agent-1": "failed" } });
      const agent = nodeEl("agent-1")!;
      expect(agent, mode).toHaveAccessibleName(title);
      expect(screen.queryByRole("button", { name: "agent-1.task input" }) !== null, mode).toBe(socket);
      expect(agent.textContent.includes("agent v1"), mode).toBe(type);
      expect(agent.textContent.includes("task:text*"), mode).toBe(type);
      expect(agent.textContent.includes("A local model reads the project"), mode).toBe(text);
      expect(laneLabels(), mode).toEqual(lanes);
      // The run status outlines the box and is written above it, except in plain language.
      expect(agent.textContent.includes("failed"), mode).toBe(mode !== "guided");
      rerender({ mode, stepStatuses: {} });
      document.body.replaceChildren();
    }
  });

  it("outlines a node by its step status, else by selection", () => {
    const green = "rgb(16, 185, 129)";
    const red = "rgb(239, 68, 68)";
    const cyan = "rgb(6, 182, 212)";
    const grey = "rgb(148, 163, 184)";
    const cases: [string | undefined, boolean, string][] = [
      ["passed", false, green],
      ["failed", true, red],
      ["running", false, cyan],
      ["waiting", false, grey],
      [undefined, true, cyan],
    ];
    for (const [status, selected, colour] of cases) {
      renderCanvas({
        stepStatuses: status === undefined ? {} : { task: status },
        selection: selected ? { kind: "node", id: "task" } : null,
      });
      expect(nodeEl("task")!.style.borderColor, String(status)).toBe(colour);
      document.body.replaceChildren();
    }
    renderCanvas();
    expect(nodeEl("task")!.style.borderColor).toBe("");
  });

  it("a collapsed container hides its children and their connections, and its toggle says which way it goes", async () => {
    const { props, rerender } = renderCanvas();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Collapse loop-1" }));
    expect(props.onToggleCollapse).toHaveBeenCalledWith("loop-1");
    rerender({ collapsed: new Set(["loop-1"]) });
    expect(nodeEl("agent-1")).toBeNull();
    expect(nodeEl("check")).toBeNull();
    expect(edgeEl("e-loop-1.result--agent-1.task")).toBeNull();
    expect(edgeEl("e-task.task--loop-1.input")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Expand loop-1" })).toHaveTextContent("+");
    // Alone, its frame is the fixed 236 × 144 box.
    const frame = document.querySelector('[data-frame-of="loop-1"]')!;
    expect([frame.getAttribute("width"), frame.getAttribute("height")]).toEqual(["236", "144"]);
  });

  it("nodes and connections are reached and chosen from the keyboard", async () => {
    const { props } = renderCanvas();
    const user = userEvent.setup();
    nodeEl("check")!.focus();
    await user.keyboard("{Enter}");
    expect(props.onSelect).toHaveBeenLastCalledWith({ kind: "node", id: "check" });
    (edgeEl("e-agent-1.result--check.candidate") as HTMLElement).focus();
    await user.keyboard(" ");
    expect(props.onSelect).toHaveBeenLastCalledWith({ kind: "edge", id: "e-agent-1.result--check.candidate" });
    screen.getByRole("button", { name: "check.candidate input" }).focus();
    await user.keyboard("{Enter}");
    expect(props.onSocket).toHaveBeenCalledWith({ node: "check", port: "candidate", side: "input" });
  });

  it("a dragged node follows the pointer in a layer of its own with its connections and its container's frame, and is dropped once", async () => {
    const { props } = renderCanvas();
    const surface = screen.getByTestId("workflow-canvas");
    const zoom = Number(screen.getByLabelText("Zoom").textContent.replace("%", "")) / 100;
    const agent = nodeEl("agent-1")!;
    agent.focus();
    fireEvent.pointerDown(agent, { button: 0, clientX: 100, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(surface, { clientX: 100 + 60 * zoom, clientY: 100, pointerId: 1 });
    const layer = await waitFor(() => {
      const found = document.querySelector(".canvas__drag");
      expect(found).not.toBeNull();
      return found!;
    });
    // A picture only: the node itself keeps its one locator, its name and the focus.
    expect(layer).toHaveAttribute("aria-hidden", "true");
    expect(layer).toHaveAttribute("inert");
    expect(document.querySelectorAll('[data-node-id="agent-1"]')).toHaveLength(1);
    expect(screen.getAllByRole("group", { name: "Coding agent · agent-1" })).toEqual([agent]);
    expect(document.activeElement).toBe(agent);
    expect(agent).toHaveClass("node--lifted");
    expect(layer.querySelector(".canvas__drag-node")).toHaveStyle({ transform: "translate(60px, 0px)" });
    // Its two connections and its container's frame move with it; the rest stays in the graph.
    expect(layer.querySelectorAll("path.canvas__edge-line")).toHaveLength(2);
    expect(layer.querySelectorAll("rect.canvas__frame")).toHaveLength(1);
    expect(edgeEl("e-agent-1.result--check.candidate")).toBeNull();
    expect(edgeEl("e-task.task--loop-1.input")).not.toBeNull();
    expect(document.querySelector('[data-frame-of="loop-1"]')).toBeNull();
    expect(document.querySelector(".canvas__shield")).not.toBeNull();

    fireEvent.pointerUp(surface, { clientX: 100 + 60 * zoom, clientY: 100, pointerId: 1 });
    expect(props.onMove).toHaveBeenCalledTimes(1);
    expect(props.onMove).toHaveBeenCalledWith("agent-1", { x: 360, y: 200 });
    expect(document.querySelector(".canvas__drag")).toBeNull();
    expect(document.querySelector(".canvas__shield")).toBeNull();
    expect(edgeEl("e-agent-1.result--check.candidate")).not.toBeNull();
    expect(document.querySelector('[data-frame-of="loop-1"]')).not.toBeNull();
    expect(agent).not.toHaveClass("node--lifted");
    expect(agent.style.left).toBe("360px");
  });

  it("zooms in ×1.2 steps between 20% and 200%; Reset returns to 100%; a click on empty canvas clears the selection", async () => {
    const { props } = renderCanvas();
    const user = userEvent.setup();
    const zoom = () => screen.getByLabelText("Zoom").textContent;
    await user.click(screen.getByRole("button", { name: "Reset" }));
    expect(zoom()).toBe("100%");
    await user.click(screen.getByRole("button", { name: "+" }));
    expect(zoom()).toBe("120%");
    for (let i = 0; i < 6; i++) await user.click(screen.getByRole("button", { name: "+" }));
    expect(zoom()).toBe("200%");
    expect(screen.getByRole("button", { name: "+" })).toBeDisabled();
    for (let i = 0; i < 20; i++) fireEvent.click(screen.getByRole("button", { name: "−" }));
    expect(zoom()).toBe("20%");
    const surface = screen.getByTestId("workflow-canvas");
    fireEvent.pointerDown(surface, { button: 0, clientX: 5, clientY: 5, pointerId: 1 });
    fireEvent.pointerUp(surface, { button: 0, clientX: 6, clientY: 5, pointerId: 1 });
    expect(props.onSelect).toHaveBeenCalledWith(null);
  });
});

describe("the workflow canvas with more graph than view", () => {
  // Far apart along one row: after Reset (100 % from the top left) only the first two are in view.
  const wide: WorkflowGraph = {
    nodes: [
      { id: "near", componentType: "task-input", componentVersion: 1, layout: { x: 0, y: 0 } },
      { id: "mid", componentType: "tool", componentVersion: 1, layout: { x: 300, y: 0 } },
      { id: "far", componentType: "tool", componentVersion: 1, layout: { x: 6000, y: 0 } },
      { id: "end", componentType: "output", componentVersion: 1, layout: { x: 6300, y: 0 } },
    ],
    edges: [
      { id: "e-near.task--mid.input", from: { node: "near", port: "task" }, to: { node: "mid", port: "input" } },
      { id: "e-far.output--end.value", from: { node: "far", port: "output" }, to: { node: "end", port: "value" } },
    ],
  };
  const drawnIds = () => [...document.querySelectorAll("[data-node-id]")].map((n) => n.getAttribute("data-node-id"));
  const pan = (dx: number) => {
    const surface = screen.getByTestId("workflow-canvas");
    fireEvent.pointerDown(surface, { button: 0, clientX: 900, clientY: 300, pointerId: 1 });
    fireEvent.pointerMove(surface, { clientX: 900 + dx, clientY: 300, pointerId: 1 });
    fireEvent.pointerUp(surface, { clientX: 900 + dx, clientY: 300, pointerId: 1 });
  };

  it("is drawn first at the fitted view, never at the start view on the way to it", () => {
    const observer = new MutationObserver(() => undefined);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["style", "class"] });
    renderCanvas({ graph: wide });
    const records = observer.takeRecords();
    observer.disconnect();
    expect(screen.getByLabelText("Zoom")).toHaveTextContent("20%");
    // Fitted, the graph is zoomed out past reading: a node with sockets, or a zoom, picture or
    // node drawn once and changed, would be a pass drawn at the start view first. (The empty
    // world's layer is there before the surface is measured.)
    const added = records.flatMap((record) => [...record.addedNodes]).filter((node) => node instanceof Element);
    expect(added.filter((element) => element.matches(".socket, .node__socket") || element.querySelector(".socket") !== null)).toEqual([]);
    const changed = records.filter(
      (record) => record.type === "attributes" && (record.target as Element).closest(".canvas__zoomed") !== null,
    );
    expect(changed.map((record) => (record.target as Element).getAttribute("class"))).toEqual([]);
  });

  it("draws what the view shows; a pan brings far nodes and connections in, and the selected node stays drawn", async () => {
    const { rerender } = renderCanvas({ graph: wide });
    await userEvent.setup().click(screen.getByRole("button", { name: "Reset" }));
    expect(drawnIds()).toEqual(["near", "mid"]);
    expect(edgeEl("e-near.task--mid.input")).not.toBeNull();
    expect(edgeEl("e-far.output--end.value")).toBeNull();

    rerender({ graph: wide, selection: { kind: "node", id: "near" } });
    pan(-5800);
    expect(drawnIds()).toEqual(["near", "far", "end"]);
    expect(edgeEl("e-far.output--end.value")).not.toBeNull();
    expect(edgeEl("e-near.task--mid.input")).toBeNull();
    expect(nodeEl("near")).toHaveAttribute("aria-current", "true");

    // Once the selection moves on, the node left behind is drawn no longer.
    rerender({ graph: wide, selection: { kind: "node", id: "far" } });
    expect(drawnIds()).toEqual(["far", "end"]);
  });

  it("a pan keeps what it has passed drawn, so panning back finds the same nodes", async () => {
    renderCanvas({ graph: wide });
    await userEvent.setup().click(screen.getByRole("button", { name: "Reset" }));
    const mid = nodeEl("mid")!;
    const surface = screen.getByTestId("workflow-canvas");
    fireEvent.pointerDown(surface, { button: 0, clientX: 900, clientY: 300, pointerId: 1 });
    // 700 px left, "mid" is out of view and past the margin drawn around it.
    fireEvent.pointerMove(surface, { clientX: 200, clientY: 300, pointerId: 1 });
    expect(nodeEl("mid")).toBe(mid);
    fireEvent.pointerMove(surface, { clientX: 900, clientY: 300, pointerId: 1 });
    fireEvent.pointerUp(surface, { clientX: 900, clientY: 300, pointerId: 1 });
    expect(nodeEl("mid")).toBe(mid);
    expect(drawnIds()).toEqual(["near", "mid"]);
  });

  it("a pan draws the same nodes and connections whether the pointer gets there in one move or in many, while held and once let go", async () => {
    const drawnEdges = () => [...document.querySelectorAll("[data-edge-id]")].map((el) => el.getAttribute("data-edge-id"));
    const drawn = () => ({ nodes: drawnIds(), edges: drawnEdges() });
    const panned = async (moves: number[]) => {
      renderCanvas({ graph: wide });
      await userEvent.setup().click(screen.getByRole("button", { name: "Reset" }));
      const surface = screen.getByTestId("workflow-canvas");
      fireEvent.pointerDown(surface, { button: 0, clientX: 900, clientY: 300, pointerId: 1 });
      for (const x of moves) fireEvent.pointerMove(surface, { clientX: x, clientY: 300, pointerId: 1 });
      // Held at the far nodes: they are drawn by the next frame, with what the pan passed.
      await waitFor(() => expect(drawnIds()).toContain("far"));
      const held = drawn();
      fireEvent.pointerUp(surface, { clientX: moves.at(-1), clientY: 300, pointerId: 1 });
      const released = drawn();
      // Reset's view is (24, 16) at 100 %: the world stands where the pointer was let go.
      expect(document.querySelector<HTMLElement>(".canvas__world")!.style.transform).toBe("translate(-5776px, 16px)");
      cleanup();
      return { held, released };
    };
    const oneMove = await panned([900 - 5800]);
    const manyMoves = await panned(Array.from({ length: 58 }, (_, i) => 900 - 100 * (i + 1)));
    expect(oneMove.released).toEqual({ nodes: ["far", "end"], edges: ["e-far.output--end.value"] });
    expect(manyMoves.released).toEqual(oneMove.released);
    expect(oneMove.held.nodes).toEqual(expect.arrayContaining(["far", "end"]));
    expect(manyMoves.held.nodes).toEqual(expect.arrayContaining(["far", "end"]));
    expect(manyMoves.held.edges).toContain("e-far.output--end.value");

    // A short pan that comes back, let go before a frame shows its last move, leaves the view where it began.
    renderCanvas({ graph: wide });
    await userEvent.setup().click(screen.getByRole("button", { name: "Reset" }));
    const surface = screen.getByTestId("workflow-canvas");
    const world = document.querySelector<HTMLElement>(".canvas__world")!;
    fireEvent.pointerDown(surface, { button: 0, clientX: 900, clientY: 300, pointerId: 1 });
    fireEvent.pointerMove(surface, { clientX: 920, clientY: 300, pointerId: 1 });
    await waitFor(() => expect(world.style.transform).toBe("translate(44px, 16px)"));
    fireEvent.pointerMove(surface, { clientX: 900, clientY: 300, pointerId: 1 });
    fireEvent.pointerUp(surface, { clientX: 900, clientY: 300, pointerId: 1 });
    expect(world.style.transform).toBe("translate(24px, 16px)");
    expect(drawnIds()).toEqual(["near", "mid"]);
  });

  it("Tab walks every node in graph order, bringing the next one into view when it is not drawn", async () => {
    const spread: WorkflowGraph = {
      nodes: [
        { id: "a", componentType: "task-input", componentVersion: 1, layout: { x: 0, y: 0 } },
        { id: "b", componentType: "output", componentVersion: 1, layout: { x: 6000, y: 0 } },
        { id: "c", componentType: "tool", componentVersion: 1, layout: { x: 300, y: 0 } },
      ],
      edges: [],
    };
    renderCanvas({ graph: spread });
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Reset" }));
    expect(nodeEl("b")).toBeNull();
    screen.getByRole("button", { name: "a.task output" }).focus();

    await user.tab();
    expect(document.activeElement).toBe(nodeEl("b"));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "b.value input" }));
    await user.tab();
    expect(document.activeElement).toBe(nodeEl("c"));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "b.value input" }));
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "a.task output" }));
    // Enter still chooses the node the keys brought in.
    await user.tab();
    await user.keyboard("{Enter}");
    expect(nodeEl("b")).toBe(document.activeElement);
  });

  it("zoomed out past reading, a node is one box until the pointer or the focus comes to it, or it has something to show", async () => {
    const user = userEvent.setup();
    const zoomOut = async () => {
      await user.click(screen.getByRole("button", { name: "Reset" }));
      for (let i = 0; i < 6; i++) await user.click(screen.getByRole("button", { name: "−" }));
      expect(screen.getByLabelText("Zoom")).toHaveTextContent("33%");
    };
    const sockets = (node: string) =>
      screen.queryAllByRole("button").some((button) => button.getAttribute("aria-label")?.startsWith(`${node}.`));

    const { rerender } = renderCanvas();
    await zoomOut();
    const agent = nodeEl("agent-1")!;
    expect(agent).toHaveAccessibleName("Coding agent · agent-1");
    expect(agent).toHaveClass("node--compact");
    expect(sockets("agent-1")).toBe(false);
    act(() => agent.focus());
    expect(sockets("agent-1")).toBe(true);
    act(() => agent.blur());
    expect(sockets("agent-1")).toBe(false);
    fireEvent.pointerEnter(agent);
    expect(sockets("agent-1")).toBe(true);
    fireEvent.pointerLeave(agent);
    expect(sockets("agent-1")).toBe(false);

    const shown: [string, Partial<WorkflowCanvasProps>, string][] = [
      ["selected", { selection: { kind: "node", id: "agent-1" } }, "agent-1"],
      ["a step status", { stepStatuses: { "agent-1": "failed" } }, "agent-1"],
      ["an applied proposal's mark", { highlights: new Set(["agent-1"]) }, "agent-1"],
      ["its socket waiting for a second click", { pending: { node: "agent-1", port: "task", side: "input" } }, "agent-1"],
      ["a socket the waiting one could connect to", { pending: { node: "loop-1", port: "result", side: "output" } }, "check"],
    ];
    for (const [what, changes, node] of shown) {
      rerender(changes);
      expect(sockets(node), what).toBe(true);
      rerender({ selection: null, stepStatuses: {}, highlights: new Set(), pending: null });
      expect(sockets(node), what).toBe(false);
    }
  });

  it("zoomed out past reading, a connection's hit path is drawn near the pointer, for the focus or the selection, and where Tab enters; Tab still walks them all in place", async () => {
    const user = userEvent.setup();
    const { rerender } = renderCanvas();
    await user.click(screen.getByRole("button", { name: "Reset" }));
    for (let i = 0; i < 6; i++) await user.click(screen.getByRole("button", { name: "−" }));
    const zoomText = screen.getByLabelText("Zoom").textContent;
    expect(zoomText).toBe("33%");
    const [first, second, third] = graph.edges.map((edge) => edge.id) as [string, string, string];
    const drawnEdges = () => [...document.querySelectorAll("[data-edge-id]")].map((el) => el.getAttribute("data-edge-id"));
    expect(drawnEdges()).toEqual([first]);

    // The pointer over the middle of the third connection, in screen pixels.
    const world = document.querySelector<HTMLElement>(".canvas__world")!;
    const [panX, panY] = world.style.transform.match(/-?[\d.]+/g)!.map(Number);
    const line = drawnLines(graph, new Map(graph.nodes.map((node) => [node.id, node])), new Set(), positionsOf(graph)).find(
      (drawn) => drawn.edge.id === third,
    )!;
    // A connection's curve passes through the midpoint of its ends.
    const at = { x: (line.ends.from.x + line.ends.to.x) / 2, y: (line.ends.from.y + line.ends.to.y) / 2 };
    const surface = screen.getByTestId("workflow-canvas");
    fireEvent.pointerMove(surface, { clientX: panX! + at.x * 0.33, clientY: panY! + at.y * 0.33, pointerId: 1 });
    expect(drawnEdges()).toEqual([first, third]);
    fireEvent.pointerLeave(surface);
    expect(drawnEdges()).toEqual([first]);

    rerender({ selection: { kind: "edge", id: second } });
    expect(drawnEdges()).toEqual([first, second]);
    rerender({ selection: null });

    // Tab from the first connection reaches the others in graph order, the view staying put.
    act(() => (edgeEl(first) as SVGElement).focus());
    await user.tab();
    expect(document.activeElement).toBe(edgeEl(second));
    await user.tab();
    expect(document.activeElement).toBe(edgeEl(third));
    expect(drawnEdges()).toEqual([first, third]);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(edgeEl(second));
    expect(screen.getByLabelText("Zoom")).toHaveTextContent(zoomText);
    expect(world.style.transform).toBe(`translate(${panX}px, ${panY}px)`);
  });
});
