import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";
import type { CatalogModel } from "../../api/workflows";
import type { EditOutcome } from "./model/editor";
import type { EditCommand, WorkflowGraph, WorkflowNode } from "./model/types";
import { NodeInspector, type NodeInspectorProps } from "./NodeInspector";

const models: CatalogModel[] = [
  {
    id: "coder-14b",
    provider: "llama-server",
    model: "coder-14b.gguf",
    evidence: { domain: "coding", vramTier: "16 GB", passRate: 0.74, sampleCount: 42 },
  },
  {
    id: "coder-7b",
    provider: "llama-server",
    model: "coder-7b.gguf",
    evidence: { domain: "coding", vramTier: "16 GB", passRate: 0.74, sampleCount: 50 },
  },
  { id: "notes", provider: "llama-server", model: "notes.gguf" },
];

function graphWith(node: WorkflowNode): WorkflowGraph {
  return { nodes: [node], edges: [] };
}

function setup(node: WorkflowNode, extra: Partial<NodeInspectorProps> = {}, outcome: EditOutcome = "accepted") {
  const sent: EditCommand[] = [];
  const onCommand = vi.fn(async (command: EditCommand) => {
    sent.push(command);
    return outcome;
  });
  const props: NodeInspectorProps = {
    graph: graphWith(node),
    selection: { kind: "node", id: node.id },
    mode: "builder",
    models,
    hardwareTier: "16 GB",
    toolProfiles: [
      { id: "coding", label: "Coding", enabled: true },
      { id: "legacy", label: "Legacy", enabled: false },
    ],
    onCommand,
    onDuplicate: vi.fn(),
    onPutInGroup: vi.fn(),
    onTakeOut: vi.fn(),
    onDelete: vi.fn(),
    ...extra,
  };
  const view = render(
    <MemoryRouter>
      <NodeInspector {...props} />
    </MemoryRouter>,
  );
  const rerender = (changes: Partial<NodeInspectorProps>) =>
    view.rerender(
      <MemoryRouter>
        <NodeInspector {...props} {...changes} />
      </MemoryRouter>,
    );
  return { sent, user: userEvent.setup(), rerender, unmount: view.unmount };
}

const agent = (config?: Record<string, unknown>, model?: string): WorkflowNode => ({
  id: "agent-1",
  componentType: "agent",
  componentVersion: 1,
  layout: { x: 100, y: 50 },
  ...(config === undefined ? {} : { config }),
  ...(model === undefined ? {} : { modelConfigurationId: model }),
});

describe("the inspector's text fields commit when they lose focus", () => {
  it("context length: blank removes runtime, a new whole number sets it, anything else sends nothing and shows the value again", async () => {
    const cases: { config: Record<string, unknown>; typed: string; sends: Record<string, unknown> | null }[] = [
      { config: { runtime: { contextLength: 8192 }, rubricLike: 1 }, typed: "", sends: { rubricLike: 1 } },
      { config: {}, typed: "", sends: null },
      { config: { runtime: { contextLength: 8192 } }, typed: " 4096 ", sends: { runtime: { contextLength: 4096 } } },
      { config: { runtime: { contextLength: 8192 } }, typed: "8192", sends: null },
      { config: { runtime: { contextLength: 8192 } }, typed: "4k", sends: null },
      { config: { runtime: { contextLength: 8192 } }, typed: "2048.5", sends: null },
    ];
    for (const { config, typed, sends } of cases) {
      const { sent, user, unmount } = setup(agent(config));
      const field = screen.getByLabelText("Context for this node (tokens)");
      await user.clear(field);
      if (typed !== "") await user.type(field, typed);
      expect(sent, "nothing while typing").toEqual([]);
      await user.tab();
      expect(sent, JSON.stringify({ config, typed })).toEqual(
        sends === null ? [] : [{ type: "updateNodeConfig", nodeId: "agent-1", config: sends }],
      );
      if (sends === null) expect(field).toHaveValue(config.runtime === undefined ? "" : "8192");
      unmount();
    }
  });

  it("configuration JSON: blank is {}, a parse failure shows the parser's text, a non-object is refused", async () => {
    const { sent, user } = setup(agent({ pauseBefore: true }));
    const field = screen.getByLabelText("Configuration (JSON)");
    expect(field).toHaveValue('{\n  "pauseBefore": true\n}');
    await user.clear(field);
    await user.type(field, "[[1, 2]");
    await user.tab();
    expect(screen.getByRole("alert")).toHaveTextContent("Configuration must be a JSON object.");
    await user.clear(field);
    await user.type(field, "{{ nope");
    await user.tab();
    expect(screen.getByRole("alert").textContent).toMatch(/JSON/);
    expect(field).toHaveValue("{ nope");
    expect(sent).toEqual([]);
    await user.clear(field);
    await user.tab();
    expect(sent).toEqual([{ type: "updateNodeConfig", nodeId: "agent-1", config: {} }]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("evaluator commands are trimmed lines without blanks, and none removes them; the rubric is trimmed", async () => {
    const evaluator: WorkflowNode = {
      id: "check",
      componentType: "evaluator",
      componentVersion: 1,
      config: { verificationCommands: ["npm test"], rubric: "old" },
    };
    const { sent, user } = setup(evaluator);
    const commands = screen.getByLabelText("Verification commands (one per line)");
    await user.clear(commands);
    await user.type(commands, "  node a.mjs {Enter}{Enter}   {Enter}npm run lint  ");
    await user.tab();
    const rubric = screen.getByLabelText("Model rubric (optional)");
    await user.clear(rubric);
    await user.type(rubric, "  Tests pass.  ");
    await user.tab();
    expect(sent).toEqual([
      { type: "updateNodeConfig", nodeId: "check", config: { verificationCommands: ["node a.mjs", "npm run lint"], rubric: "old" } },
      // Each commit starts from the node as it stands; the queue's next draft carries the first.
      { type: "updateNodeConfig", nodeId: "check", config: { verificationCommands: ["npm test"], rubric: "Tests pass." } },
    ]);
    sent.length = 0;
    await user.clear(commands);
    await user.tab();
    expect(sent).toEqual([{ type: "updateNodeConfig", nodeId: "check", config: { rubric: "old" } }]);
  });

  it("position: one moveNode with whole units on Enter or blur, none per keystroke, none when nothing moved", async () => {
    const { sent, user, unmount } = setup(agent());
    const x = screen.getByLabelText("x");
    const y = screen.getByLabelText("y");
    expect(x).toHaveValue("100");
    await user.clear(x);
    await user.type(x, "312.6");
    await user.tab(); // into y: still the same edit
    await user.clear(y);
    await user.type(y, "80{Enter}");
    expect(sent).toEqual([{ type: "moveNode", nodeId: "agent-1", layout: { x: 313, y: 80 } }]);
    unmount();
    const again = setup(agent());
    await again.user.click(screen.getByLabelText("x"));
    await again.user.tab();
    await again.user.tab();
    expect(again.sent).toEqual([]);
  });

  it("a refused edit puts the node's own value back in the field", async () => {
    const { user } = setup(agent({ runtime: { contextLength: 8192 } }), {}, "refused");
    const field = screen.getByLabelText("Context for this node (tokens)");
    await user.clear(field);
    await user.type(field, "100");
    await user.tab();
    expect(field).toHaveValue("8192");
  });

  it("a field being edited is not refilled when the node changes under it; it is once left", async () => {
    const { user, rerender } = setup(agent({ runtime: { contextLength: 8192 } }));
    const field = screen.getByLabelText("Context for this node (tokens)");
    await user.clear(field);
    await user.type(field, "40");
    act(() => rerender({ graph: graphWith(agent({ runtime: { contextLength: 16384 } })) }));
    expect(field).toHaveValue("40");
    act(() => field.blur());
    act(() => rerender({ graph: graphWith(agent({ runtime: { contextLength: 32768 } })) }));
    expect(field).toHaveValue("32768");
  });
});

describe("the inspector's choices send at once", () => {
  it("maximum iterations sends whole numbers from 1 to 100 only", async () => {
    const loop: WorkflowNode = { id: "loop-1", componentType: "loop", componentVersion: 1, config: { maxIterations: 3 } };
    const { sent, user } = setup(loop);
    const field = screen.getByLabelText("Maximum iterations (1–100)");
    for (const typed of ["0", "101", "2.5", "-4"]) {
      await user.clear(field);
      await user.type(field, typed);
    }
    // Keystroke by keystroke: "1" and "10" on the way to "101", "2" on the way to "2.5".
    expect(sent.map((c) => (c.type === "updateNodeConfig" ? c.config.maxIterations : c.type))).toEqual([1, 10, 2]);
    sent.length = 0;
    await user.clear(field);
    await user.type(field, "7");
    expect(sent).toEqual([{ type: "updateNodeConfig", nodeId: "loop-1", config: { maxIterations: 7 } }]);
  });

  it("the model, the tool profile and the pause boxes", async () => {
    const { sent, user } = setup(agent({ toolProfileId: "legacy" }));
    expect(screen.getByRole("option", { name: "legacy (unavailable)" })).toBeInTheDocument();
    expect(screen.queryByRole("option", { name: "Legacy (legacy)" })).toBeNull();
    await user.selectOptions(screen.getByLabelText("Model (from the local catalog)"), "coder-14b");
    await user.selectOptions(screen.getByLabelText("Tool profile for this node"), "");
    await user.click(screen.getByLabelText("Pause at the next provider checkpoint for expert inspection"));
    expect(sent).toEqual([
      { type: "setNodeModel", nodeId: "agent-1", modelConfigurationId: "coder-14b" },
      { type: "updateNodeConfig", nodeId: "agent-1", config: {} },
      { type: "updateNodeConfig", nodeId: "agent-1", config: { toolProfileId: "legacy", pauseAtProviderCheckpoint: true } },
    ]);
  });

  it("agent evidence: the assigned model's results, else the strongest option on this machine's tier, else none", () => {
    let shown = setup(agent(undefined, "coder-14b"));
    expect(
      screen.getByText(
        "Measured coding results: 74% pass across 42 coding tasks on the 16 GB VRAM tier. You choose whether to assign this model.",
      ),
    ).toBeInTheDocument();
    expect(
      screen.getByRole("option", { name: "coder-14b — llama-server/coder-14b.gguf · 74% coding (42 tasks, 16 GB VRAM)" }),
    ).toBeInTheDocument();
    expect(screen.queryByRole("link", { name: "Open the Models workspace" })).toBeNull();
    shown.unmount();

    shown = setup(agent());
    // Equal pass rates: the one with more samples is stronger.
    expect(
      screen.getByText(/^Strongest measured option: coder-7b — 74% pass across 50 coding tasks on the 16 GB VRAM tier\./),
    ).toBeInTheDocument();
    expect(screen.getByText("This component cannot be published until a model is assigned.")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Open the Models workspace" })).toHaveAttribute("href", "/models");
    shown.unmount();

    setup(agent(), { hardwareTier: "8 GB" });
    expect(screen.getByText(/^No matching coding benchmark evidence for this model on the detected 8 GB VRAM tier\./)).toBeInTheDocument();
  });
});
