// What a keystroke, a streamed token and a long conversation cost: counted in Markdown trees
// built, the dearest part of drawing an entry.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createElement } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { PellwickRuntime } from "../runtime/runtimeClient";
import { CONVERSATION_KEY } from "./conversation";
import { withQueryClient } from "../../../test/render";
import { PellwickPanel } from "./PellwickPanel";

const built = vi.hoisted(() => ({ trees: 0 }));
vi.mock("react-markdown", async (importOriginal) => {
  const actual = await importOriginal<typeof import("react-markdown")>();
  return {
    ...actual,
    default: (props: Parameters<typeof actual.default>[0]) => {
      built.trees += 1;
      return createElement(actual.default, props);
    },
  };
});

const seed = (count: number) =>
  window.localStorage.setItem(
    CONVERSATION_KEY,
    JSON.stringify(
      Array.from({ length: count }, (_, i) => ({ question: "Question " + i, answer: "**Answer** " + i, citations: ["c" + i] })),
    ),
  );

function runtimeStreaming(gate: Promise<void>): PellwickRuntime {
  return {
    explain: vi.fn(async () => ({ answer: "", citations: [] })),
    async *explainStream() {
      yield '{"token":"New "}';
      yield '{"token":"**answer**"}';
      await gate;
      yield '{"token":" done."}';
    },
    showMe: vi.fn(async () => ({})),
    generate: vi.fn(async () => ({ parameters: {}, injectionDetected: false })),
    createPlan: vi.fn(),
    approvePlan: vi.fn(),
    executePlan: vi.fn(),
    cancelPlan: vi.fn(),
  };
}

beforeEach(() => {
  built.trees = 0;
});

describe("drawing the conversation", () => {
  it("builds no answer again for a keystroke or a streamed token; only the new answer, once it has arrived", async () => {
    seed(20);
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    render(<PellwickPanel runtime={runtimeStreaming(gate)} providerId="corvane" engineUrl="/api/pellwick" />, {
      wrapper: withQueryClient(),
    });
    const log = screen.getByRole("log", { name: "Conversation" });
    expect(within(log).getAllByText("Answer", { selector: "strong" })).toHaveLength(20);
    built.trees = 0;

    await userEvent.type(screen.getByRole("textbox", { name: "Ask Pellwick" }), "How?");
    expect(built.trees).toBe(0);

    await userEvent.keyboard("{Enter}");
    await within(log).findByText("New **answer**");
    // The earlier answers stay Markdown while the new one streams as plain text.
    expect(within(log).getAllByText("Answer", { selector: "strong" })).toHaveLength(20);
    expect(built.trees).toBe(0);

    await act(async () => release());
    await within(log).findByText("answer", { selector: "strong" });
    expect(log).toHaveTextContent("How?New answer done.");
    expect(built.trees).toBe(1);
  });

  it("draws a window of a long conversation, not all of it, opening at its end", () => {
    seed(2000);
    render(<PellwickPanel runtime={runtimeStreaming(new Promise(() => undefined))} providerId="corvane" engineUrl="/api/pellwick" />, {
      wrapper: withQueryClient(),
    });
    const log = screen.getByRole("log", { name: "Conversation" });
    const drawn = within(log).getAllByRole("article");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(40);
    expect(built.trees).toBe(drawn.length);
    expect(drawn.at(-1)).toHaveTextContent("Question 1999");
    expect(log).not.toHaveTextContent("Question 0Answer 0");
  });
});
