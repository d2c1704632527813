import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { AppRoutes } from "../../test/appRoutes";
import { installFakeBridge } from "../../test/fakeBridge";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import { DRAFT_KEY } from "./chatRules";
import { launchHandOff } from "./launchHandOff";
import { deferredAnswer } from "../../test/deferred";
import { renderAt } from "../../test/render";

function start(path: string, routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  renderAt(path, <AppRoutes />);
  return http;
}

const MODEL_STATE = {
  profiles: [
    { id: "qwen-coder", provider: "lm-studio", label: "Qwen Coder 30B" },
    { id: "a:b", provider: "ollama", label: "Tagged" },
  ],
  deepseekAvailable: true,
  selection: { provider: "local", modelConfigurationId: "qwen-coder" },
};
// A chat frame shows another origin's page: it runs and reaches the browser, but it may not
// send the workbench's window elsewhere.
function expectChatFrameSandbox(frame: HTMLElement) {
  const allowed = (frame.getAttribute("sandbox") ?? "").split(/\s+/);
  expect(allowed).toEqual(expect.arrayContaining(["allow-scripts", "allow-forms", "allow-same-origin", "allow-popups-to-escape-sandbox"]));
  expect(allowed.filter((token) => token.startsWith("allow-top-navigation"))).toEqual([]);
}

const SESSION = "session-3f8a2c1e-7b4d-4e9a-9c21-5d6e7f8a9b0c";

describe("the chat page", () => {
  it("frames the local chat, opens a session's page, and changes the chat model", async () => {
    const slowAddress = deferredAnswer();
    const http = start("/corvane-chat?session=" + SESSION, {
      "GET /api/rez/ui-url": slowAddress.answer,
      "GET /api/rez/manual/model": { json: MODEL_STATE },
      "POST /api/rez/manual/model": [
        { json: { selection: { provider: "local", modelConfigurationId: "a:b" } } },
        { status: 409, json: { error: "a chat is still answering" } },
      ],
    });
    expect(await screen.findByText("Waiting for the host to report the chat address.")).toBeInTheDocument();
    slowAddress.resolve(jsonResponse(200, { url: "http://127.0.0.1:8790/" }));
    const frame = await screen.findByTitle("Corvane Chat");
    expect(frame).toHaveAttribute("src", "http://127.0.0.1:8790/corvane-chat/open?session=" + SESSION);
    expectChatFrameSandbox(frame);
    const tab = screen.getByRole("link", { name: "Open in new tab" });
    expect(tab).toHaveAttribute("href", "http://127.0.0.1:8790/");
    expect(tab).toHaveAttribute("rel", "noreferrer");
    expect(tab).toHaveAttribute("target", "_blank");

    const selector = await screen.findByRole("combobox", { name: "Chat model" });
    expect(
      within(selector)
        .getAllByRole("option")
        .map((option) => [option.textContent, (option as HTMLOptionElement).value]),
    ).toEqual([
      ["LM Studio · Qwen Coder 30B", "local:qwen-coder"],
      ["Ollama · Tagged", "local:a:b"],
      ["DeepSeek V4 Flash", "deepseek:deepseek-v4-flash"],
      ["DeepSeek V4 Pro", "deepseek:deepseek-v4-pro"],
    ]);
    expect(selector).toHaveValue("local:qwen-coder");
    await userEvent.selectOptions(selector, "local:a:b");
    await waitFor(() => expect(selector).toHaveValue("local:a:b"));
    expect(http.of("POST", "/api/rez/manual/model")[0]!.body).toEqual({ provider: "local", modelConfigurationId: "a:b" });
    expect(http.of("POST", "/api/rez/manual/model")[0]!.headers.get("content-type")).toBe("application/json");

    // A refused change says why, reloads the state, and the selector shows the server's choice.
    await userEvent.selectOptions(selector, "deepseek:deepseek-v4-pro");
    expect(await screen.findByRole("alert")).toHaveTextContent("a chat is still answering");
    expect(http.of("POST", "/api/rez/manual/model")[1]!.body).toEqual({ provider: "deepseek", model: "deepseek-v4-pro" });
    await waitFor(() => expect(http.of("GET", "/api/rez/manual/model")).toHaveLength(2));
    await waitFor(() => expect(selector).toHaveValue("local:qwen-coder"));
    expect(screen.getByRole("alert")).toHaveTextContent("a chat is still answering");
  });

  it.each([
    ["a user name", "http://owner@127.0.0.1:8790/"],
    ["a password", "http://:pw@localhost:8790/"],
    ["another host", "http://192.168.1.40:8790/"],
    ["another scheme", "file:///tmp/chat.html"],
  ])("refuses an address with %s and keeps waiting", async (_what, url) => {
    start("/corvane-chat", { "GET /api/rez/ui-url": { json: { url } }, "GET /api/rez/manual/model": { json: MODEL_STATE } });
    await screen.findByRole("combobox", { name: "Chat model" });
    expect(screen.getByText("Waiting for the host to report the chat address.")).toBeInTheDocument();
    expect(screen.queryByTitle("Corvane Chat")).toBeNull();
    expect(screen.queryByRole("button", { name: "Pop out" })).toBeNull();
  });

  it("ignores a session id that is not lower-case, and shows a failed model load", async () => {
    start("/corvane-chat?session=" + SESSION.toUpperCase().replace("SESSION", "session"), {
      "GET /api/rez/ui-url": { json: { url: "http://localhost:8790" } },
      "GET /api/rez/manual/model": { status: 503, json: {} },
    });
    expect(await screen.findByTitle("Corvane Chat")).toHaveAttribute("src", "http://localhost:8790");
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 503");
    expect(screen.queryByRole("combobox", { name: "Chat model" })).toBeNull();
  });

  it("keeps the selector disabled without local profiles", async () => {
    start("/corvane-chat", {
      "GET /api/rez/ui-url": { json: {} },
      "GET /api/rez/manual/model": {
        json: { profiles: [], deepseekAvailable: true, selection: { provider: "deepseek", model: "deepseek-v4-flash" } },
      },
    });
    const selector = await screen.findByRole("combobox", { name: "Chat model" });
    expect(selector).toBeDisabled();
    expect(selector).toHaveValue("deepseek:deepseek-v4-flash");
  });

  it("pops the chat out through the window opener, or into a new browsing context outside the application", async () => {
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    start("/corvane-chat", {
      "GET /api/rez/ui-url": { json: { url: "http://127.0.0.1:8790/" } },
      "GET /api/rez/manual/model": { json: MODEL_STATE },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Pop out" }));
    await waitFor(() => expect(opened).toHaveBeenCalledWith("http://127.0.0.1:8790/", "_blank", "noopener,noreferrer"));

    opened.mockClear();
    const bridge = installFakeBridge({
      "window|get_all_windows": () => ["main"],
      window_browser_args: () => null,
      "webview|create_webview_window": () => null,
    });
    await userEvent.click(screen.getByRole("button", { name: "Pop out" }));
    await waitFor(() => expect(bridge.callsOf("webview|create_webview_window")).toHaveLength(1));
    expect(bridge.callsOf("webview|create_webview_window")[0]).toMatchObject({
      options: {
        label: "corvane-chat-popout",
        title: "Corvane Chat",
        url: "http://127.0.0.1:8790/",
        width: 1100,
        height: 780,
        minWidth: 640,
        minHeight: 420,
      },
    });
    expect(opened).not.toHaveBeenCalled();
  });
});

describe("the launch page", () => {
  const LOCAL = [
    { id: "qwen-coder", label: "Qwen Coder", model: "qwen3-coder:30b", provider: "lm-studio", resident: true },
    { id: "gemma", model: "gemma3:12b", provider: "ollama" },
  ];

  it("launches a terminal agent through the launch link and copies its command", async () => {
    const handOff = vi.spyOn(launchHandOff, "open").mockImplementation(() => {});
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const http = start("/launch", {});
    expect(await screen.findByRole("heading", { name: "Launch an agent" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Launch" })).toHaveAttribute("aria-current", "page");
    const kind = screen.getByRole("combobox", { name: "Corvane" });
    expect(kind).toHaveValue("claude");
    const profile = screen.getByRole("combobox", { name: "Profile" });
    expect(profile).toHaveValue("claude-deepseek-pro");
    expect(
      within(profile)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual([
      "Claude · DeepSeek Pro — Deep reasoning — max thinking budget by default",
      "Claude · DeepSeek Flash — Fast — medium thinking budget by default",
    ]);
    const model = screen.getByRole("combobox", { name: "Model" });
    expect(
      within(model)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["Profile default (deepseek-v4-pro)", "deepseek-v4-pro", "deepseek-v4-pro[1m] — 1M context"]);

    const folder = screen.getByRole("textbox", { name: "Folder" });
    await userEvent.clear(folder);
    await userEvent.type(folder, "/tmp/it's");
    expect(screen.getByLabelText("Will run")).toHaveTextContent("cd '/tmp/it'\\''s' && corvane providers launch claude-deepseek-pro");
    await userEvent.selectOptions(model, "deepseek-v4-pro[1m]");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Effort" }), "high");
    await userEvent.click(screen.getByRole("button", { name: "Launch Claude Code" }));
    expect(handOff).toHaveBeenCalledWith(
      "corvane-launch://launch?profile=claude-deepseek-pro&effort=high&model=deepseek-v4-pro%5B1m%5D&cwd=%2Ftmp%2Fit%27s",
    );
    expect(screen.getByRole("status")).toHaveTextContent(
      /^Launched at .+\. Nothing opened\? The corvane-launch protocol isn't installed yet — see below\.$/,
    );

    await userEvent.click(screen.getByRole("button", { name: "Copy command" }));
    expect(writeText).toHaveBeenCalledWith("corvane providers launch claude-deepseek-pro --effort high --model deepseek-v4-pro[1m]");
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();
    expect(await screen.findByRole("button", { name: "Copy command" }, { timeout: 3000 })).toBeInTheDocument();

    // A profile change keeps model and effort; a kind change takes its first profile and the default model.
    await userEvent.selectOptions(profile, "claude-deepseek-flash");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByLabelText("Will run")).toHaveTextContent(
      "corvane providers launch claude-deepseek-flash --effort high --model deepseek-v4-pro[1m]",
    );
    await userEvent.selectOptions(kind, "codex");
    expect(profile).toHaveValue("gullivane-deepseek-pro");
    expect(screen.getByLabelText("Will run")).toHaveTextContent(
      "cd '/tmp/it'\\''s' && corvane providers launch gullivane-deepseek-pro --effort high",
    );

    await userEvent.click(screen.getByRole("checkbox", { name: "Open a plain shell in the folder (don't start the agent)" }));
    await userEvent.clear(folder);
    expect(screen.getByLabelText("Will run")).toHaveTextContent(/^cd ~$/);
    await userEvent.click(screen.getByRole("button", { name: "Open terminal" }));
    expect(handOff).toHaveBeenLastCalledWith("corvane-launch://launch?profile=gullivane-deepseek-pro&effort=high&shell=1");
    // Outside the application the folder button puts the default back.
    await userEvent.click(screen.getByRole("button", { name: "Use default folder" }));
    expect(folder).toHaveValue("/home/corvane/dev");
    expect(http.requests).toHaveLength(0);
  });

  it("opens REZ's web chat on a local model, embedding only a local address", async () => {
    const http = start("/launch?corvane=rez", {
      "GET /api/rez/manual/profiles": { json: { profiles: LOCAL } },
      "POST /api/rez/manual/launch": [
        { json: { url: "http://evil.example.test/chat", profileId: "qwen-coder" } },
        { status: 502, json: { error: "REZ did not start" } },
        { status: 500, json: {} },
        {
          json: {
            url: "http://127.0.0.1:8790/?model=qwen-coder",
            profileId: "rez-qwen-coder",
            warnings: ["gemma3:12b is unloaded first.", "First reply waits for the load."],
          },
        },
      ],
    });
    const profile = await screen.findByRole("combobox", { name: "Profile" });
    expect(screen.getByRole("combobox", { name: "Corvane" })).toHaveValue("rez");
    await waitFor(() =>
      expect(
        within(profile)
          .getAllByRole("group")
          .map((group) => group.getAttribute("label")),
      ).toEqual(["DeepSeek (cloud)", "Local models (loaded on demand)"]),
    );
    expect(within(profile).getByRole("option", { name: "Qwen Coder (lm-studio) · loaded" })).toHaveValue("local:qwen-coder");
    expect(within(profile).getByRole("option", { name: "gemma3:12b (ollama)" })).toBeInTheDocument();

    await userEvent.selectOptions(profile, "local:qwen-coder");
    expect(screen.queryByRole("combobox", { name: "Model" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Copy command" })).toBeNull();
    const open = screen.getByRole("button", { name: "Open REZ chat" });
    for (const text of ["Launch failed (200)", "REZ did not start", "Launch failed (500)"]) {
      await userEvent.click(open);
      expect(await screen.findByRole("alert")).toHaveTextContent(text);
      expect(screen.queryByTitle("Corvane chat")).toBeNull();
    }
    expect(http.of("POST", "/api/rez/manual/launch")[0]!.body).toEqual({ modelConfigurationId: "qwen-coder" });

    await userEvent.click(open);
    const frame = await screen.findByTitle("Corvane chat");
    expect(frame).toHaveAttribute("src", "http://127.0.0.1:8790/?model=qwen-coder");
    expect(frame).toHaveAttribute("referrerpolicy", "no-referrer");
    expectChatFrameSandbox(frame);
    expect(screen.getByText("REZ chat · rez-qwen-coder")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Open in a new window" })).toHaveAttribute("rel", "noopener noreferrer");
    expect(screen.getByRole("status")).toHaveTextContent(
      "REZ chat is open below on rez-qwen-coder. Switch models in its picker; each is loaded when you send a message. gemma3:12b is unloaded first. First reply waits for the load.",
    );
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("asks for the local models again whenever the kind becomes REZ, and shows none after a failure", async () => {
    const http = start("/launch", { "GET /api/rez/manual/profiles": [{ status: 500, json: {} }, { json: { profiles: LOCAL } }] });
    const kind = await screen.findByRole("combobox", { name: "Corvane" });
    expect(http.of("GET", "/api/rez/manual/profiles")).toHaveLength(0);
    await userEvent.selectOptions(kind, "rez");
    await waitFor(() => expect(http.of("GET", "/api/rez/manual/profiles")).toHaveLength(1));
    const profile = screen.getByRole("combobox", { name: "Profile" });
    expect(within(profile).getAllByRole("group")).toHaveLength(1);
    expect(screen.queryByRole("alert")).toBeNull();
    await userEvent.selectOptions(kind, "claude");
    await userEvent.selectOptions(kind, "rez");
    await waitFor(() => expect(within(profile).getAllByRole("group")).toHaveLength(2));
  });

  it("uses the native folder picker inside the application and says when it cannot open", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const answers = ["/home/me/projects/site", null, new Error("no portal")];
    const bridge = installFakeBridge({
      "dialog|open": () => {
        const next = answers.shift();
        if (next instanceof Error) throw next;
        return next;
      },
    });
    start("/launch", {});
    const folder = await screen.findByRole("textbox", { name: "Folder" });
    const choose = screen.getByRole("button", { name: "Choose folder" });
    await userEvent.click(choose);
    await waitFor(() => expect(folder).toHaveValue("/home/me/projects/site"));
    expect(bridge.callsOf("dialog|open")[0]).toEqual({ options: { directory: true, multiple: false, title: "Choose working folder" } });
    await userEvent.click(choose);
    await waitFor(() => expect(bridge.callsOf("dialog|open")).toHaveLength(2));
    expect(folder).toHaveValue("/home/me/projects/site");
    await userEvent.click(choose);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Could not open the folder picker. Enter an absolute working-folder path instead.",
    );
    expect(errors).toHaveBeenCalledWith(
      "Could not open the working folder picker; use the absolute path field instead.",
      expect.any(Error),
    );
  });
});

describe("the REZ run page", () => {
  it("runs the task on the chosen cloud model and shows the result or the failure", async () => {
    const slow = deferredAnswer();
    const http = start("/deepseek-rez", {
      "POST /api/rez/deepseek/run": [
        slow.answer,
        { status: 400, json: {} },
        { status: 422, json: { error: "the workspace is not a git checkout" } },
      ],
    });
    const run = await screen.findByRole("button", { name: "Run DeepSeek REZ" });
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "DeepSeek model" }), "deepseek-v4-pro");
    await userEvent.click(run);
    expect(await screen.findByRole("button", { name: "Running…" })).toBeDisabled();
    expect(screen.getByText("Waiting for REZ to finish…")).toBeInTheDocument();
    expect(http.of("POST", "/api/rez/deepseek/run")[0]!.body).toEqual({
      task: "Inspect the repository and summarize the safest next step.",
      cwd: "/home/corvane/dev/corvane",
      model: "deepseek-v4-pro",
    });
    slow.resolve(jsonResponse(200, { runId: "rez-run-41", result: "Next step: add the missing index." }));
    const result = await screen.findByRole("region", { name: "Run result" });
    expect(within(result).getByRole("heading")).toHaveTextContent("Run complete");
    expect(result).toHaveTextContent("rez-run-41");
    expect(result).toHaveTextContent("Next step: add the missing index.");

    for (const text of ["Request failed (400)", "the workspace is not a git checkout"]) {
      await userEvent.click(screen.getByRole("button", { name: "Run DeepSeek REZ" }));
      await waitFor(() => expect(screen.getByRole("region", { name: "Run result" })).toHaveTextContent(text));
      expect(within(screen.getByRole("region", { name: "Run result" })).getByRole("heading")).toHaveTextContent("Run failed");
    }
    await userEvent.clear(screen.getByRole("textbox", { name: "Task" }));
    expect(screen.getByRole("button", { name: "Run DeepSeek REZ" })).toBeDisabled();
  });
});

describe("the laboratory", () => {
  async function exported(click: () => Promise<void>) {
    const blobs: Blob[] = [];
    const names: string[] = [];
    URL.createObjectURL = (blob: Blob | MediaSource) => (blobs.push(blob as Blob), "blob:design");
    URL.revokeObjectURL = () => {};
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    await click();
    return { names, texts: await Promise.all(blobs.map((blob) => blob.text())), types: blobs.map((blob) => blob.type) };
  }

  it("composes a design, checks it, saves the draft and exports the file", async () => {
    start("/corvane-laboratory", {});
    expect(await screen.findByRole("heading", { name: "Design a verified agent composition" })).toBeInTheDocument();
    const checks = screen.getByRole("list", { name: "Design checks" });
    const open = () =>
      within(checks)
        .getAllByRole("listitem")
        .filter((item) => item.textContent.startsWith("○"))
        .map((item) => item.textContent);
    expect(open()).toEqual(["○ Objective is defined"]);
    const exportButton = screen.getByRole("button", { name: "Export design" });
    expect(exportButton).toBeDisabled();
    expect(screen.getByRole("textbox", { name: "Role 3 model" })).toHaveValue("bounded-worker");

    await userEvent.type(screen.getByRole("textbox", { name: "Objective" }), "Fix the flaky login test");
    await userEvent.click(screen.getByRole("button", { name: "Add role" }));
    expect(screen.getByRole("textbox", { name: "Role 4 label" })).toHaveValue("New role");
    expect(open()).toEqual(["○ Every role has a model"]);
    await userEvent.type(screen.getByRole("textbox", { name: "Role 4 model" }), "local-reviewer");
    await userEvent.click(screen.getByRole("button", { name: "Remove role 1" }));
    expect(screen.getByRole("textbox", { name: "Role 1 label" })).toHaveValue("Terra");
    await userEvent.clear(screen.getByRole("textbox", { name: "Design name" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Design name" }), "  My Design! ");
    expect(open()).toEqual([]);

    await userEvent.click(screen.getByRole("button", { name: "Save draft" }));
    expect(screen.getByRole("status")).toHaveTextContent("Saved");
    const stored = JSON.parse(window.localStorage.getItem(DRAFT_KEY)!);
    expect(stored.roles.map((role: { id: string }) => role.id)).toEqual(["terra", "luna", "role-4"]);
    await userEvent.type(screen.getByRole("textbox", { name: "Role 3 purpose" }), "Reviews");
    expect(screen.queryByRole("status")).toBeNull();

    const file = await exported(() => userEvent.click(exportButton));
    expect(file.names).toEqual(["my-design-.json"]);
    expect(file.types).toEqual(["application/json"]);
    expect(file.texts[0]).toBe(
      JSON.stringify(
        {
          version: 1,
          kind: "corvane-design",
          design: {
            name: "  My Design! ",
            objective: "Fix the flaky login test",
            verifier: "Run the focused tests and inspect the bounded diff.",
            stopRules: "Stop on missing verification, unsafe scope, or repeated failure.",
            roles: [
              { id: "terra", label: "Terra", model: "task-structurer", purpose: "Typed task decomposition" },
              { id: "luna", label: "Luna", model: "bounded-worker", purpose: "Verified bounded execution" },
              { id: "role-4", label: "New role", model: "local-reviewer", purpose: "Reviews" },
            ],
          },
        },
        null,
        2,
      ),
    );
  });

  it("loads a stored draft, its wrong types as defaults, and edits repeated ids by position", async () => {
    window.localStorage.setItem(
      DRAFT_KEY,
      JSON.stringify({
        name: ["x"],
        objective: "Keep it",
        roles: [
          { id: "dup", label: "One", model: "m1" },
          { id: "dup", label: "Two", model: 3 },
        ],
      }),
    );
    start("/corvane-laboratory", {});
    expect(await screen.findByRole("textbox", { name: "Design name" })).toHaveValue("Untitled Corvane design");
    expect(screen.getByRole("textbox", { name: "Objective" })).toHaveValue("Keep it");
    expect(screen.getByRole("textbox", { name: "Role 2 model" })).toHaveValue("");
    await userEvent.type(screen.getByRole("textbox", { name: "Role 2 model" }), "m2");
    expect(screen.getByRole("textbox", { name: "Role 1 model" })).toHaveValue("m1");
    await userEvent.click(screen.getByRole("button", { name: "Add role" }));
    await userEvent.click(screen.getByRole("button", { name: "Save draft" }));
    expect(
      JSON.parse(window.localStorage.getItem(DRAFT_KEY)!).roles.map((role: { id: string; model: string }) => role.id + "=" + role.model),
    ).toEqual(["dup=m1", "dup=m2", "role-3="]);
  });
});
