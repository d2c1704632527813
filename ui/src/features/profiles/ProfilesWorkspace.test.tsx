import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import ProfilesWorkspace from "./ProfilesWorkspace";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import { deferredAnswer } from "../../test/deferred";
import { renderAt } from "../../test/render";
import { expectWindowed } from "../../test/windowing";

afterEach(() => {
  vi.restoreAllMocks();
});

const RUN_PROFILES = [
  {
    id: "coder/main",
    label: "Coder",
    modelConfigurationId: "local/qwen",
    rezMode: "PTC mode",
    samplingProfileId: "precise",
    enabled: true,
  },
  { id: "old", label: "Old", modelConfigurationId: "local/gemma", rezMode: "Standard mode", enabled: false, archived: true },
];
const SAMPLING = [
  { id: "precise", label: "Precise", settings: { temperature: 0.1 }, builtin: true },
  { id: "mine", label: "Mine", settings: { temperature: 0.7 }, builtin: false, enabled: false },
];

const ROUTES: Record<string, Answer | Answer[]> = {
  "GET /api/run-profiles": { json: { profiles: RUN_PROFILES } },
  "GET /api/model-sampling-profiles": { json: { profiles: SAMPLING } },
  "GET /api/tool-profiles": {
    json: {
      profiles: [
        { id: "coding", label: "Coding", source: "builtin" },
        { id: "review", label: "Review", source: "user", enabled: true },
        { id: "bare", label: "Bare", enabled: false },
      ],
    },
  },
  "GET /api/models/catalog": { json: { models: [{ id: "local/qwen" }, { id: "local/gemma" }] } },
  "GET /api/run-profile-assignments": {
    json: {
      assignments: [
        { slot: "local-coder:default", runProfileId: "coder/main" },
        { slot: "chat:main", runProfileId: "coder/main" },
      ],
    },
  },
  "GET /api/managed-role-profiles": {
    json: { profiles: [{ id: "planner", role: "planner", provider: "deepseek", model: "v4", enabled: true }] },
  },
};

function start(routes: Record<string, Answer | Answer[]>, path: string) {
  const http = createFetchDouble({ ...ROUTES, ...routes });
  window.fetch = http.fetch;
  // The workspace picks its panel from the path, as it does under the app's route table.
  renderAt(path, { "*": <ProfilesWorkspace /> });
  return http;
}

describe("run profiles", () => {
  it("lists profiles with their slots, and saves a duplicate as a new record", async () => {
    const list = deferredAnswer();
    const http = start(
      {
        "GET /api/run-profiles": [list.answer, { json: { profiles: RUN_PROFILES } }],
        "PUT /api/run-profiles/coder%2Fmain-copy": { json: {} },
      },
      "/profiles",
    );
    expect(await screen.findByText("Loading…")).toBeInTheDocument();
    list.resolve(jsonResponse(200, { profiles: RUN_PROFILES }));
    const row = await screen.findByRole("row", { name: "Run profile coder/main" });
    expect(within(row).getByText("local-coder:default, chat:main")).toBeInTheDocument();
    expect(within(row).getByText("-")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Run profiles" })).toHaveAttribute("aria-current", "page");
    const archived = screen.getByRole("row", { name: "Run profile old" });
    expect(
      within(archived)
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(["Restore", "Edit", "Duplicate"]);

    const form = screen.getByRole("form", { name: "Run profile" });
    const save = within(form).getByRole("button", { name: "Save run profile" });
    expect(save).toBeDisabled();
    expect(within(form).getByLabelText("REZ mode")).toHaveValue("Qwen Worker");
    await userEvent.click(within(row).getByRole("button", { name: "Duplicate" }));
    expect(within(form).getByLabelText("id (lowercase)")).toHaveValue("coder/main-copy");
    expect(within(form).getByLabelText("label")).toHaveValue("Coder copy");
    expect(within(form).getByLabelText("Sampling profile")).toHaveValue("precise");
    await userEvent.click(save);
    await waitFor(() => expect(http.of("PUT", "/api/run-profiles/coder%2Fmain-copy")).toHaveLength(1));
    expect(http.of("PUT", "/api/run-profiles/coder%2Fmain-copy")[0]!.body).toEqual({
      id: "coder/main-copy",
      label: "Coder copy",
      modelConfigurationId: "local/qwen",
      rezMode: "PTC mode",
      samplingProfileId: "precise",
    });
    expect(http.requests.filter((request) => request.method === "PUT")).toHaveLength(1);
    await waitFor(() => expect(within(form).getByLabelText("id (lowercase)")).toHaveValue(""));
    expect(within(form).getByLabelText("REZ mode")).toHaveValue("Qwen Worker");
    await waitFor(() => expect(http.of("GET", "/api/run-profiles")).toHaveLength(2));
  });

  it("restores an archived profile and keeps the list when an action fails", async () => {
    const http = start(
      {
        "GET /api/run-profiles": [
          { json: { profiles: RUN_PROFILES } },
          { json: { profiles: [RUN_PROFILES[0], { ...RUN_PROFILES[1], archived: false, enabled: false }] } },
        ],
        "PUT /api/run-profiles/old/lifecycle": { json: {} },
        "PUT /api/run-profiles/coder%2Fmain/lifecycle": { status: 409, json: { error: "profile is assigned to a slot" } },
      },
      "/profiles",
    );
    await userEvent.click(within(await screen.findByRole("row", { name: "Run profile old" })).getByRole("button", { name: "Restore" }));
    expect(http.of("PUT", "/api/run-profiles/old/lifecycle")[0]?.body).toEqual({ action: "restore" });
    await waitFor(() => expect(within(screen.getByRole("row", { name: "Run profile old" })).getByText("disabled")).toBeInTheDocument());
    await userEvent.click(within(screen.getByRole("row", { name: "Run profile coder/main" })).getByRole("button", { name: "Archive" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("profile is assigned to a slot");
    expect(screen.getByRole("row", { name: "Run profile coder/main" })).toBeInTheDocument();
  });

  it("shows the empty list and a load failure as HTTP status", async () => {
    start({ "GET /api/run-profiles": { json: { profiles: [] } }, "GET /api/models/catalog": { status: 500, body: "oops" } }, "/profiles");
    expect(await screen.findByText("No run profiles yet.")).toBeInTheDocument();
    expect(await screen.findByRole("alert")).toHaveTextContent(/^HTTP 500$/);
  });
});

describe("sampling profiles", () => {
  it("duplicates a built-in profile, edits a user one, and refuses settings that are not an object", async () => {
    const http = start({ "PUT /api/model-sampling-profiles/precise-copy": { json: {} } }, "/profiles/sampling");
    const builtin = await screen.findByRole("listitem", { name: "Sampling profile precise" });
    expect(within(builtin).getByText("built-in")).toBeInTheDocument();
    expect(within(builtin).queryByRole("button", { name: "Edit" })).toBeNull();
    expect(within(builtin).queryByRole("button", { name: "Archive" })).toBeNull();
    const user = screen.getByRole("listitem", { name: "Sampling profile mine" });
    expect(within(user).getByText('{"temperature":0.7}')).toBeInTheDocument();
    expect(within(user).getByRole("button", { name: "Enable" })).toBeInTheDocument();

    const form = screen.getByRole("form", { name: "Sampling profile" });
    const settings = within(form).getByLabelText("Settings JSON");
    expect(JSON.parse((settings as HTMLTextAreaElement).value)).toEqual({ temperature: 0.2 });
    await userEvent.click(within(user).getByRole("button", { name: "Edit" }));
    expect(within(form).getByLabelText("id (lowercase)")).toHaveValue("mine");

    await userEvent.click(within(builtin).getByRole("button", { name: "Duplicate" }));
    expect(within(form).getByLabelText("id (lowercase)")).toHaveValue("precise-copy");
    const save = within(form).getByRole("button", { name: "Save sampling profile" });
    for (const [text, message] of [
      ["[[0.2]", "Settings JSON must be an object"],
      ["{{ temperature", "JSON"],
    ]) {
      await userEvent.clear(settings);
      await userEvent.type(settings, text!);
      await userEvent.click(save);
      expect(await screen.findByRole("alert")).toHaveTextContent(message!);
    }
    expect(http.of("PUT", "/api/model-sampling-profiles/precise-copy")).toHaveLength(0);
    await userEvent.clear(settings);
    await userEvent.type(settings, '{{ "temperature": 0.3 }');
    await userEvent.click(save);
    await waitFor(() => expect(http.of("PUT", "/api/model-sampling-profiles/precise-copy")).toHaveLength(1));
    expect(http.of("PUT", "/api/model-sampling-profiles/precise-copy")[0]!.body).toEqual({
      label: "Precise",
      settings: { temperature: 0.3 },
    });
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });
});

describe("tool profiles, managed roles and assignments", () => {
  it("gives lifecycle buttons only to tool profiles that are not built in", async () => {
    start({}, "/profiles/tools");
    const builtin = await screen.findByRole("listitem", { name: "Tool profile coding" });
    expect(within(builtin).getByText("builtin, enabled")).toBeInTheDocument();
    expect(within(builtin).queryAllByRole("button")).toHaveLength(0);
    expect(
      within(screen.getByRole("listitem", { name: "Tool profile review" }))
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Disable", "Archive"]);
    // Without a source the state stands alone, with no separator before it.
    expect(screen.getByRole("listitem", { name: "Tool profile bare" })).toHaveTextContent(/^bare Bare disabled/);
  });

  it("disables a managed role and reloads its list", async () => {
    const http = start({ "PUT /api/managed-role-profiles/planner/lifecycle": { json: {} } }, "/profiles/managed-roles");
    const row = await screen.findByRole("listitem", { name: "Managed role planner" });
    expect(within(row).getByText("deepseek/v4")).toBeInTheDocument();
    await userEvent.click(within(row).getByRole("button", { name: "Disable" }));
    expect(http.of("PUT", "/api/managed-role-profiles/planner/lifecycle")[0]?.body).toEqual({ action: "disable" });
    await waitFor(() => expect(http.of("GET", "/api/managed-role-profiles")).toHaveLength(2));
  });

  it("assigns a slot once a profile is chosen, and clears one with a null profile", async () => {
    const http = start({ "PUT /api/run-profile-assignments": { json: {} } }, "/profiles/assignments");
    const form = await screen.findByRole("form", { name: "Assign a slot" });
    const slot = within(form).getByLabelText("Slot");
    expect(slot).toHaveValue("local-coder:default");
    const assign = within(form).getByRole("button", { name: "Assign" });
    await waitFor(() => expect(within(form).getAllByRole("option")).toHaveLength(3));
    expect(assign).toBeDisabled();
    await userEvent.selectOptions(within(form).getByLabelText("Run profile"), "old");
    await userEvent.clear(slot);
    expect(assign).toBeDisabled();
    await userEvent.type(slot, "local-coder:large");
    await userEvent.click(assign);
    await userEvent.click(within(screen.getByRole("listitem", { name: "Slot chat:main" })).getByRole("button", { name: "Clear" }));
    await waitFor(() => expect(http.of("PUT", "/api/run-profile-assignments")).toHaveLength(2));
    expect(http.of("PUT", "/api/run-profile-assignments").map((request) => request.body)).toEqual([
      { slot: "local-coder:large", runProfileId: "old" },
      { slot: "chat:main", runProfileId: null },
    ]);
  });

  it("says when nothing is assigned", async () => {
    start({ "GET /api/run-profile-assignments": { json: { assignments: [] } } }, "/profiles/assignments");
    expect(await screen.findByText("Nothing assigned.")).toBeInTheDocument();
  });
});

describe("long profile lists", () => {
  const numbered = (index: number) => String(index + 1).padStart(4, "0");
  it.each([
    [
      "/profiles/sampling",
      "GET /api/model-sampling-profiles",
      "Sampling profiles",
      (i: number) => ({ id: "sampling-" + numbered(i), label: "S" }),
    ],
    ["/profiles/tools", "GET /api/tool-profiles", "Tool profiles", (i: number) => ({ id: "tools-" + numbered(i), label: "T" })],
    [
      "/profiles/managed-roles",
      "GET /api/managed-role-profiles",
      "Managed roles",
      (i: number) => ({ id: "role-" + numbered(i), role: "planner", provider: "deepseek", model: "v4", enabled: true }),
    ],
  ])("%s keeps a window of 1,000 records and reaches the last", async (path, route, label, record) => {
    start({ [route]: { json: { profiles: Array.from({ length: 1000 }, (_, i) => record(i)) } } }, path);
    const list = await screen.findByRole("list", { name: label });
    expectWindowed(list, 1000, /-1000/);
  });

  it("keeps a window of 1,000 assigned slots and reaches the last", async () => {
    const assignments = Array.from({ length: 1000 }, (_, i) => ({ slot: "app-" + numbered(i) + ":default", runProfileId: "coder/main" }));
    start({ "GET /api/run-profile-assignments": { json: { assignments } } }, "/profiles/assignments");
    const list = await screen.findByRole("list", { name: "Slots" });
    expectWindowed(list, 1000, "app-1000:default");
  });
});

describe("configuration transfer", () => {
  const BUNDLE = { format: "corvane-configuration-bundle", runProfiles: [{ id: "coder/main" }] };
  const bundleFile = (text: string, name = "bundle.json") => new File([text], name, { type: "application/json" });
  const fileInput = () => document.querySelector('input[type="file"]') as HTMLInputElement;

  it("exports the bundle through the token fetch as a file, and shows a failed export", async () => {
    const saved: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      saved.push(blob);
      return "blob:bundle";
    });
    URL.revokeObjectURL = vi.fn();
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      expect(this.download).toBe("corvane-configuration.json");
    });
    start({ "GET /api/configuration-bundle": [{ json: BUNDLE }, { status: 503, json: { error: "not this" } }] }, "/profiles/transfer");
    await userEvent.click(await screen.findByRole("button", { name: "Export configuration bundle" }));
    await waitFor(() => expect(click).toHaveBeenCalledTimes(1));
    expect(await saved[0]!.text()).toBe(JSON.stringify(BUNDLE, null, 2) + "\n");
    await userEvent.click(screen.getByRole("button", { name: "Export configuration bundle" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^HTTP 503$/);
  });

  it("previews, needs replace for conflicts, and applies the previewed import", async () => {
    const http = start(
      {
        "POST /api/configuration-bundle/import": [
          {
            json: { dryRun: true, conflicts: [{ id: "coder/main" }], errors: ["runProfiles[1] has no id", "toolProfiles must be a list"] },
          },
          { json: { dryRun: true, conflicts: [{ id: "coder/main" }], errors: [] } },
          { json: { dryRun: false, conflicts: [], errors: [], imported: { runProfiles: 1 } } },
        ],
      },
      "/profiles/transfer",
    );
    const preview = await screen.findByRole("button", { name: "Preview import" });
    const apply = screen.getByRole("button", { name: "Apply previewed import" });
    expect(preview).toBeDisabled();
    await userEvent.upload(fileInput(), bundleFile("{ nope", "broken.json"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Selected file is not valid JSON");
    expect(preview).toBeDisabled();
    await userEvent.upload(fileInput(), bundleFile(JSON.stringify(BUNDLE)));
    expect(screen.getByText("Selected: bundle.json")).toBeInTheDocument();
    expect(screen.getByText("Bundle loaded and ready to preview.")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();

    const endpoints = screen.getByLabelText("Endpoint mappings JSON");
    await userEvent.clear(endpoints);
    await userEvent.type(endpoints, "[[]");
    await userEvent.click(preview);
    expect(await screen.findByRole("alert")).toHaveTextContent("Endpoint mappings JSON must be an object");
    expect(http.of("POST", "/api/configuration-bundle/import")).toHaveLength(0);
    await userEvent.clear(endpoints);
    await userEvent.type(endpoints, '{{ "http://old:8085/v1": "http://127.0.0.1:8085/v1" }');

    await userEvent.click(preview);
    expect((await screen.findByRole("alert")).textContent).toBe("runProfiles[1] has no id\ntoolProfiles must be a list");
    expect(screen.getByLabelText("Import result")).toHaveTextContent('"dryRun": true');
    expect(apply).toBeDisabled();
    // Ticking discards the preview: it must be run again with replace.
    await userEvent.click(screen.getByLabelText("Replace entries with matching IDs"));
    expect(screen.queryByLabelText("Import result")).toBeNull();
    expect(apply).toBeDisabled();
    await userEvent.click(preview);
    await waitFor(() => expect(apply).toBeEnabled());
    await userEvent.click(apply);
    await waitFor(() => expect(screen.getByLabelText("Import result")).toHaveTextContent('"dryRun": false'));
    expect(apply).toBeDisabled();
    expect(http.of("POST", "/api/configuration-bundle/import").map((request) => request.body)).toEqual([
      {
        bundle: BUNDLE,
        apply: false,
        replaceConflicts: false,
        endpointMappings: { "http://old:8085/v1": "http://127.0.0.1:8085/v1" },
        artifactPathMappings: {},
      },
      {
        bundle: BUNDLE,
        apply: false,
        replaceConflicts: true,
        endpointMappings: { "http://old:8085/v1": "http://127.0.0.1:8085/v1" },
        artifactPathMappings: {},
      },
      {
        bundle: BUNDLE,
        apply: true,
        replaceConflicts: true,
        endpointMappings: { "http://old:8085/v1": "http://127.0.0.1:8085/v1" },
        artifactPathMappings: {},
      },
    ]);
  });
});
