import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PellwickRuntime } from "../runtime/runtimeClient";
import { CONVERSATION_KEY, STORAGE_FULL_TEXT, WRITE_INTERVAL_MS, parseConversation, writeInterval } from "./conversation";
import { NO_MATCH_ANSWER } from "./ExplainView";
import { withQueryClient } from "../../../test/render";
import { letBoxesScroll, placeOf, rowsOf } from "../../../test/windowing";
import { PellwickPanel, type PellwickPanelProps } from "./PellwickPanel";

type Script = (string | Error)[];

/** A runtime whose Explain stream plays `script`, one item per turn of the event loop. */
function runtimeWith(script: Script, overrides: Partial<PellwickRuntime> = {}): PellwickRuntime & { asked: unknown[] } {
  const asked: unknown[] = [];
  return {
    asked,
    explain: vi.fn(async () => ({ answer: "", citations: [] })),
    async *explainStream(request) {
      asked.push(request);
      for (const item of script) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (item instanceof Error) throw item;
        yield item;
      }
    },
    showMe: vi.fn(async () => ({})),
    generate: vi.fn(async () => ({ parameters: { title: "Launch" }, injectionDetected: false })),
    getGenerationSettings: vi.fn(async () => ({ providerId: "corvane", model: "m-1", reasoningMode: "low" })),
    updateGenerationSettings: vi.fn(async (settings) => settings),
    createPlan: vi.fn(async () => ({
      id: "p1",
      state: "waiting_approval",
      commands: [{ commandId: "make", risk: "high", undoStrategy: "snapshot" }],
    })),
    approvePlan: vi.fn(async () => ({
      id: "p1",
      state: "approved",
      commands: [{ commandId: "make", risk: "high", undoStrategy: "snapshot" }],
    })),
    executePlan: vi.fn(async () => ({ plan: { id: "p1", state: "completed", commands: [] }, receipt: { completed: true } })),
    cancelPlan: vi.fn(async () => ({ id: "p1", state: "cancelled", commands: [] })),
    ...overrides,
  };
}

/** A runtime whose Explain stream plays `before`, then holds until `release`, then plays `after`. */
function gatedRuntime(before: string[], after: string[] = []) {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const runtime = runtimeWith([]);
  runtime.explainStream = async function* (request) {
    runtime.asked.push(request);
    yield* before;
    await gate;
    yield* after;
  };
  return { runtime, release: () => release() };
}

function panel(runtime: PellwickRuntime, props: Partial<PellwickPanelProps> = {}) {
  return render(<PellwickPanel runtime={runtime} providerId="corvane" engineUrl="/api/pellwick" {...props} />, {
    wrapper: withQueryClient(),
  });
}

async function ask(question: string) {
  await userEvent.type(screen.getByRole("textbox", { name: "Ask Pellwick" }), question + "{Enter}");
}

const stored = () => parseConversation(window.localStorage.getItem(CONVERSATION_KEY));

describe("Explain", () => {
  it("streams an answer through its phases, then shows it as Markdown with its sources, and stores it", async () => {
    const { runtime, release } = gatedRuntime(
      ['{"status":"retrieving"}', '{"citations":["guide/ports.md","faq.md"]}', "[SOURCE guide/ports.md]\n", "Open **Settings**"],
      [" then Ports."],
    );
    panel(runtime);
    await ask("  How do I change the port?  ");
    expect(await screen.findByText("Generating")).toBeInTheDocument();
    // While streaming, the answer is plain text.
    expect(screen.getByText(/Open \*\*Settings\*\*/)).toBeInTheDocument();
    await act(async () => release());
    const log = screen.getByRole("log", { name: "Conversation" });
    await within(log).findByText("Settings", { selector: "strong" });
    expect(log).toHaveTextContent("How do I change the port?Open Settings then Ports.guide/ports.mdfaq.md");
    expect(log.textContent).not.toContain("[SOURCE");
    expect(within(log).getByText("faq.md").tagName).toBe("CODE");
    expect(screen.queryByRole("status")).toBeNull();
    expect(runtime.asked).toEqual([{ question: "How do I change the port?", providerId: "corvane" }]);
    expect(stored()).toEqual([
      {
        question: "How do I change the port?",
        answer: "[SOURCE guide/ports.md]\nOpen **Settings** then Ports.",
        citations: ["guide/ports.md", "faq.md"],
      },
    ]);
    expect(screen.getByRole("textbox", { name: "Ask Pellwick" })).toHaveValue("");
  });

  it("answers a question the documentation does not cover, and keeps what arrived when the stream fails", async () => {
    const cases: [Script, string | null, string][] = [
      [['{"status":"no_match"}'], null, NO_MATCH_ANSWER],
      [['{"token":"Partial "}', "answer", new Error("model offline")], "model offline", "Partial answer"],
      [['{"status":"error","message":"Engine overloaded"}'], "Engine overloaded", ""],
      [['{"status":"error"}'], "The Pellwick could not answer that.", ""],
      [[new Error("")], "Could not complete that request.", ""],
    ];
    for (const [script, notice, answer] of cases) {
      window.localStorage.clear();
      const view = panel(runtimeWith(script));
      await ask("q");
      await vi.waitFor(() => expect(stored()[0]?.answer).toBe(answer));
      // The phase line goes once the action has ended.
      await vi.waitFor(() => expect(screen.queryByRole("status")).toBeNull());
      if (notice === null) expect(screen.queryByRole("alert")).toBeNull();
      else expect(await screen.findByRole("alert")).toHaveTextContent(notice);
      if (answer !== "") expect(screen.getByRole("log")).toHaveTextContent(answer);
      view.unmount();
    }
  });

  it("holds the panel while an answer streams: no second question, no other mode, until it ends", async () => {
    const { runtime, release } = gatedRuntime(['{"token":"first"}']);
    panel(runtime);
    await ask("one");
    await screen.findByText("first", { exact: false });
    await ask("two");
    expect(screen.getByRole("textbox", { name: "Ask Pellwick" })).toHaveValue("two");
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    expect(screen.getByRole("button", { name: /Do It$/ })).toBeDisabled();
    await act(async () => release());
    await vi.waitFor(() => expect(screen.getByRole("button", { name: /Do It$/ })).toBeEnabled());
    expect(runtime.asked).toEqual([{ question: "one", providerId: "corvane" }]);
    expect(stored().map((entry) => entry.question)).toEqual(["one"]);
  });

  it("uses the plain answer of a runtime without a stream", async () => {
    const runtime = runtimeWith([], { explain: vi.fn(async () => ({ answer: "Use *Settings*.", citations: ["a.md"] })) });
    delete runtime.explainStream;
    panel(runtime);
    await ask("where?");
    expect(await screen.findByText("Settings", { selector: "em" })).toBeInTheDocument();
    expect(stored()).toEqual([{ question: "where?", answer: "Use *Settings*.", citations: ["a.md"] }]);
  });
});

describe("the stored conversation", () => {
  it("keeps a window of a thousand entries and opens at the newest; an older one is there once scrolled back to", async () => {
    const entries = Array.from({ length: 1000 }, (_, i) => ({ question: "Question " + i, answer: "Answer " + i, citations: [] }));
    window.localStorage.setItem(CONVERSATION_KEY, JSON.stringify(entries));
    const undo = letBoxesScroll();
    try {
      panel(runtimeWith([]));
      const list = within(screen.getByRole("log", { name: "Conversation" })).getByRole("list", { name: "Questions and answers" });
      const box = list.closest<HTMLElement>(".virtual-rows__scroller")!;
      // The box stands at its end; the list draws what is there.
      expect(box.scrollTop).toBe(box.scrollHeight);
      fireEvent.scroll(box);
      const drawn = rowsOf(list);
      expect(drawn.length).toBeLessThan(60);
      expect(drawn.at(-1)).toHaveTextContent("Question 999Answer 999");
      expect(placeOf(drawn.at(-1)!)).toBe(1000);
      box.scrollTop = 0;
      fireEvent.scroll(box);
      expect(rowsOf(list)[0]).toHaveTextContent("Question 0Answer 0");
      expect(rowsOf(list).length).toBeLessThan(60);
    } finally {
      undo();
    }
  });

  it("loads what is valid, and takes the other window's entries while idle", async () => {
    window.localStorage.setItem(
      CONVERSATION_KEY,
      JSON.stringify([{ question: "kept", answer: "yes", citations: [] }, { question: "no citations", answer: "x" }, "junk"]),
    );
    panel(runtimeWith(['{"token":"mine"}']));
    expect(screen.getByRole("log")).toHaveTextContent("keptyes");
    expect(screen.getByRole("log")).not.toHaveTextContent("no citations");

    const fromPopOut = JSON.stringify([
      { question: "kept", answer: "yes", citations: [] },
      { question: "asked in the pop-out", answer: "answered there", citations: [] },
    ]);
    window.localStorage.setItem(CONVERSATION_KEY, fromPopOut);
    void act(() => window.dispatchEvent(new StorageEvent("storage", { key: CONVERSATION_KEY, newValue: fromPopOut })));
    expect(screen.getByRole("log")).toHaveTextContent("asked in the pop-out");

    await ask("and here?");
    await vi.waitFor(() => expect(stored().map((entry) => entry.question)).toEqual(["kept", "asked in the pop-out", "and here?"]));
    expect(parseConversation("{}")).toEqual([]);
    expect(parseConversation("not json")).toEqual([]);
  });

  it("leaves another window's write aside while it is answering", async () => {
    const { runtime, release } = gatedRuntime(['{"token":"first"}'], [" part"]);
    panel(runtime);
    await ask("mine");
    await screen.findByText("first", { exact: false });
    const elsewhere = JSON.stringify([{ question: "other window", answer: "x", citations: [] }]);
    void act(() => window.dispatchEvent(new StorageEvent("storage", { key: CONVERSATION_KEY, newValue: elsewhere })));
    expect(screen.getByRole("log")).not.toHaveTextContent("other window");
    await act(async () => release());
    await vi.waitFor(() => expect(stored()).toEqual([{ question: "mine", answer: "first part", citations: [] }]));
  });

  it("leaves aside another window's write that comes in the moment the question is asked", async () => {
    const { runtime, release } = gatedRuntime(['{"token":"first"}'], [" part"]);
    panel(runtime);
    const box = screen.getByRole("textbox", { name: "Ask Pellwick" });
    fireEvent.change(box, { target: { value: "mine" } });
    const elsewhere = JSON.stringify([{ question: "other window", answer: "x", citations: [] }]);
    fireEvent.keyDown(box, { key: "Enter" });
    void act(() => window.dispatchEvent(new StorageEvent("storage", { key: CONVERSATION_KEY, newValue: elsewhere })));
    await act(async () => release());
    await vi.waitFor(() => expect(stored()).toEqual([{ question: "mine", answer: "first part", citations: [] }]));
    expect(screen.getByRole("log")).not.toHaveTextContent("other window");
  });

  it("finds the pop-out's entries when it mounts again", () => {
    const first = panel(runtimeWith([]));
    first.unmount();
    window.localStorage.setItem(CONVERSATION_KEY, JSON.stringify([{ question: "from the pop-out", answer: "a", citations: [] }]));
    panel(runtimeWith([]));
    expect(screen.getByRole("log")).toHaveTextContent("from the pop-out");
    expect(stored()).toHaveLength(1);
  });
});

describe("writing the conversation", () => {
  /** Every write of the conversation: when, and what. */
  function watchWrites() {
    const writes: { at: number; text: string }[] = [];
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      setItem.call(this, key, value);
      if (key === CONVERSATION_KEY) writes.push({ at: Date.now(), text: value });
    });
    return writes;
  }

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  // A stream of 1.2 s: a short conversation is written every half second while it streams, a
  // long one (half a megabyte) once a second; both once more as the answer ends.
  it.each([
    ["a short conversation", WRITE_INTERVAL_MS, "kept", 3],
    ["a long conversation", 1000, "k".repeat(500_000), 2],
  ])(
    "writes %s at most every %s ms while an answer streams, once when it ends, in the stored format",
    async (_what, interval, earlier, count) => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "Date", "performance"] });
      const before = { question: "before", answer: earlier, citations: ["a.md"] };
      window.localStorage.setItem(CONVERSATION_KEY, JSON.stringify([before]));
      expect(writeInterval(JSON.stringify([before]).length)).toBe(interval);
      const tokens = Array.from({ length: 12 }, (_, i) => "t" + i + " ");
      const runtime = runtimeWith([]);
      runtime.explainStream = async function* () {
        yield '{"citations":["guide.md"]}';
        for (const token of tokens) {
          await new Promise((resolve) => setTimeout(resolve, 100));
          yield JSON.stringify({ token });
        }
      };
      panel(runtime);
      const writes = watchWrites();
      const box = screen.getByRole("textbox", { name: "Ask Pellwick" });
      fireEvent.change(box, { target: { value: "ports?" } });
      fireEvent.keyDown(box, { key: "Enter" });
      const started = Date.now();
      for (let step = 0; step < 20; step += 1) await act(async () => vi.advanceTimersByTime(100));

      const answer = tokens.join("");
      expect(writes).toHaveLength(count);
      const last = writes.at(-1)!;
      const streamed = writes.slice(0, -1);
      expect(streamed[0]!.at - started).toBeLessThanOrEqual(interval);
      for (let at = 1; at < streamed.length; at += 1) expect(streamed[at]!.at - streamed[at - 1]!.at).toBeGreaterThanOrEqual(interval);
      // The last write comes as the answer ends, not at the next interval.
      expect(last.at - streamed.at(-1)!.at).toBeLessThan(interval);
      expect(parseConversation(streamed[0]!.text)[1]!.answer).toMatch(/^t0 t1 t2 /);
      expect(parseConversation(streamed[0]!.text)[1]!.answer).not.toBe(answer);
      expect(last.text).toBe(JSON.stringify([before, { question: "ports?", answer, citations: ["guide.md"] }]));
      // Nothing more once the answer is in.
      await act(async () => vi.advanceTimersByTime(2000));
      expect(writes).toHaveLength(count);
    },
  );

  it("keeps the newest entries that fit once storage is full, and says so once", async () => {
    // The test document's storage holds 5,000,000 code units: four long entries fill most of it.
    const long = (i: number) => ({ question: "q" + i + " " + "x".repeat(1_100_000), answer: "a" + i, citations: [] });
    window.localStorage.setItem(CONVERSATION_KEY, JSON.stringify([0, 1, 2, 3].map(long)));
    let answer = 0;
    const runtime = runtimeWith([]);
    runtime.explainStream = async function* () {
      answer += 1;
      yield JSON.stringify({ token: "answer " + answer + " " + "y".repeat(1_000_000) });
    };
    panel(runtime);
    expect(screen.queryByText(STORAGE_FULL_TEXT)).toBeNull();

    await ask("first");
    await vi.waitFor(() => expect(stored().at(-1)?.question).toBe("first"));
    expect(stored().map((entry) => entry.question.slice(0, 2))).toEqual(["q1", "q2", "q3", "fi"]);
    expect(await screen.findByText(STORAGE_FULL_TEXT)).toBeInTheDocument();

    await ask("second");
    await vi.waitFor(() => expect(stored().at(-1)?.question).toBe("second"));
    expect(stored().map((entry) => entry.question.slice(0, 2))).toEqual(["q2", "q3", "fi", "se"]);
    expect(screen.getAllByText(STORAGE_FULL_TEXT)).toHaveLength(1);
    // The panel still shows all of it.
    expect(screen.getByRole("log")).toHaveTextContent(/^q0 x+/);
  });
});

describe("Do It", () => {
  const commands = [{ id: "make", label: "Make title card" }];

  it("refuses incomplete input with its texts", async () => {
    const cases: [Partial<PellwickPanelProps>, string, string, string][] = [
      [{}, "", "Generate", "No command selected."],
      [{}, "", "Review Plan", "No command selected."],
      [{ commands }, "", "Generate", "Describe what you want before generating."],
      [{ commands }, "{{not json", "Review Plan", "Parameters must be valid JSON."],
      [{ commands }, "[[1]", "Review Plan", "Parameters must be a JSON object."],
      [{ commands }, "42", "Review Plan", "Parameters must be a JSON object."],
      [{ commands }, "null", "Review Plan", "Parameters must be a JSON object."],
    ];
    for (const [props, parameters, button, text] of cases) {
      const runtime = runtimeWith([]);
      const view = panel(runtime, props);
      await userEvent.click(screen.getByRole("button", { name: "Do It" }));
      if (parameters !== "") {
        const box = screen.getByRole("textbox", { name: "Parameters" });
        await userEvent.clear(box);
        await userEvent.type(box, parameters);
      }
      await userEvent.click(screen.getByRole("button", { name: button }));
      expect(await screen.findByRole("alert"), button + " " + parameters).toHaveTextContent(text);
      expect(runtime.createPlan).not.toHaveBeenCalled();
      expect(runtime.generate).not.toHaveBeenCalled();
      view.unmount();
    }
  });

  it("generates parameters, then takes a high-risk plan through approval and execution", async () => {
    const runtime = runtimeWith([]);
    panel(runtime, { commands });
    await userEvent.click(screen.getByRole("button", { name: "Do It" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Describe what you want (optional)" }), "  bold  ");
    await userEvent.click(screen.getByRole("button", { name: "Generate" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Generated. Review the parameters below before creating a plan.");
    expect(runtime.generate).toHaveBeenCalledWith({ commandId: "make", brief: "bold", providerId: "corvane" });
    expect(screen.getByRole("textbox", { name: "Parameters" })).toHaveValue('{\n  "title": "Launch"\n}');

    await userEvent.click(screen.getByRole("button", { name: "Review Plan" }));
    const plan = await screen.findByRole("region", { name: "Plan" });
    expect(plan).toHaveTextContent("makehighsnapshotwaiting approval");
    expect(runtime.createPlan).toHaveBeenCalledWith({ commandId: "make", parameters: { title: "Launch" }, providerId: "corvane" });
    await userEvent.click(within(plan).getByRole("button", { name: "Approve" }));
    await userEvent.click(await within(plan).findByRole("button", { name: "Execute" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Plan completed.");
    expect(runtime.executePlan).toHaveBeenCalledWith("p1", true);
    // A plan in a final state stays on view without actions.
    expect(within(screen.getByRole("region", { name: "Plan" })).queryAllByRole("button")).toEqual([]);
  });

  it("says why a plan did not complete", async () => {
    const cases: [unknown, string][] = [
      [{ completed: false, failure: "disk full" }, "disk full"],
      [{ completed: false }, "Plan did not complete."],
    ];
    for (const [receipt, text] of cases) {
      const runtime = runtimeWith([], {
        createPlan: vi.fn(async () => ({ id: "p2", state: "approved", commands: [{ commandId: "make", risk: "low" }] })),
        executePlan: vi.fn(async () => ({ plan: { id: "p2", state: "failed" }, receipt: receipt as { completed: boolean } })),
      });
      const view = panel(runtime, { commands });
      await userEvent.click(screen.getByRole("button", { name: "Do It" }));
      await userEvent.click(screen.getByRole("button", { name: "Review Plan" }));
      await userEvent.click(await screen.findByRole("button", { name: "Execute" }));
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      expect(runtime.executePlan).toHaveBeenCalledWith("p2", false);
      view.unmount();
    }
  });

  it("reads the shared generation settings at start and saves them", async () => {
    const runtime = runtimeWith([]);
    panel(runtime, { commands });
    await userEvent.click(screen.getByRole("button", { name: "Do It" }));
    await userEvent.click(screen.getByRole("button", { name: "Generation settings" }));
    expect(screen.getByRole("textbox", { name: "Model ID" })).toHaveValue("m-1");
    expect(screen.getByRole("combobox", { name: "Reasoning" })).toHaveValue("low");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Reasoning" }), "Max");
    await userEvent.click(screen.getByRole("button", { name: "Save shared settings" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Shared generation settings saved for connected apps.");
    expect(runtime.updateGenerationSettings).toHaveBeenCalledWith({ providerId: "corvane", model: "m-1", reasoningMode: "max" });
    await userEvent.clear(screen.getByRole("textbox", { name: "Provider ID" }));
    expect(screen.getByRole("button", { name: "Save shared settings" })).toBeDisabled();

    const older = runtimeWith([], { getGenerationSettings: vi.fn(async () => Promise.reject(new Error("404"))) });
    delete older.updateGenerationSettings;
    const view = panel(older, { commands });
    const second = within(view.container);
    await userEvent.click(second.getByRole("button", { name: "Do It" }));
    await userEvent.click(second.getByRole("button", { name: "Generation settings" }));
    expect(second.getByRole("textbox", { name: "Model ID" })).toHaveValue("deepseek-v4-flash");
    await userEvent.click(second.getByRole("button", { name: "Save shared settings" }));
    expect(await second.findByRole("alert")).toHaveTextContent("This runtime does not support shared generation settings.");
  });
});

describe("Show Me", () => {
  it("navigates to an anchor, and walks a tour step by step", async () => {
    const runtime = runtimeWith([]);
    panel(runtime, {
      anchors: [{ id: "runs-list", label: "Runs" }, { id: "bare" }],
      tours: [
        {
          id: "t",
          title: "First steps",
          steps: [
            { anchorId: "a1", label: "One", description: "First" },
            { anchorId: "a2", label: "Two" },
          ],
        },
      ],
    });
    await userEvent.click(screen.getByRole("button", { name: /Show Me$/ }));
    await userEvent.click(screen.getByRole("button", { name: "Navigate to: Runs" }));
    await userEvent.click(screen.getByRole("option", { name: "bare" }));
    await userEvent.click(screen.getAllByRole("button", { name: "Show Me" }).at(-1)!);
    expect(await screen.findByRole("status")).toHaveTextContent("Navigated to bare");

    await userEvent.click(screen.getByRole("button", { name: "First steps 2 steps" }));
    const tour = screen.getByRole("region", { name: "First steps" });
    expect(tour).toHaveTextContent("1 of 2OneFirst");
    expect(within(tour).getByRole("button", { name: "Back" })).toBeDisabled();
    await userEvent.click(within(tour).getByRole("button", { name: "Next" }));
    expect(tour).toHaveTextContent("2 of 2Two");
    await userEvent.click(within(tour).getByRole("button", { name: "Finish" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Tour complete.");
    expect(vi.mocked(runtime.showMe).mock.calls.map((call) => call[0])).toEqual(["bare", "a1", "a2"]);
  });

  it("says when there is no anchor to navigate to", async () => {
    panel(runtimeWith([]));
    await userEvent.click(screen.getByRole("button", { name: /Show Me$/ }));
    await userEvent.click(screen.getAllByRole("button", { name: "Show Me" }).at(-1)!);
    expect(await screen.findByRole("alert")).toHaveTextContent("No anchor selected.");
  });
});
