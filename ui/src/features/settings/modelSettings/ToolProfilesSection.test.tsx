import { QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "../../../lib/queryClient";
import { createFetchDouble, type Answer } from "../../../test/http";
import { ToolProfilesSection } from "./ToolProfilesSection";

const BUILTIN = {
  id: "coding",
  label: "Coding",
  description: "Edits and tests.",
  toolkit: ["read_file", "edit_file"],
  instructions: "Work in small steps.\n<script>alert(1)</script>",
  policy: { allowedTools: ["read_file", "edit_file", "run_tests"], network: false },
  source: "builtin",
  enabled: true,
  digest: "sha256:5e0c1a7b",
};
const MINE = {
  id: "team/review",
  label: "Review",
  toolkit: [],
  instructions: "",
  policy: {},
  source: "user",
  enabled: false,
  archived: false,
};
const OLD = { id: "old", label: "Old", toolkit: ["read_file"], policy: {}, source: "user", enabled: false, archived: true };

function start(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble({ "GET /api/tool-profiles": { json: { profiles: [BUILTIN, MINE, OLD] } }, ...routes });
  window.fetch = http.fetch;
  render(
    <QueryClientProvider client={createQueryClient()}>
      <ToolProfilesSection />
    </QueryClientProvider>,
  );
  return http;
}

const field = (name: string) => screen.getByRole("textbox", { name });
const setText = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });

describe("tool profiles", () => {
  it("lists profiles with their state and the user's own lifecycle, and shows what the model sees as text", async () => {
    const http = start({ "PUT /api/tool-profiles/team%2Freview/lifecycle": { json: {} } });
    const mine = (await screen.findByText("team/review")).closest("li")!;
    expect(within(mine).getByText("no toolkit")).toBeInTheDocument();
    expect(within(mine).getByText("disabled")).toBeInTheDocument();
    expect(within(screen.getByText("old").closest("li")!).getByText("archived")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Edit coding" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Archive coding" })).toBeNull();
    expect(screen.getByRole("button", { name: "Restore old" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Archive old" })).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "View coding" }));
    expect(screen.getByText("What the model sees: coding")).toBeInTheDocument();
    expect(screen.getByText("Tools: read_file, edit_file")).toBeInTheDocument();
    expect(screen.getByText("Host accepts: read_file, edit_file, run_tests")).toBeInTheDocument();
    expect(screen.getByText(/<script>alert\(1\)<\/script>/)).toBeInTheDocument();
    expect(document.querySelector("script")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "View team/review" }));
    expect(screen.getByText("Host accepts: any")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Enable team/review" }));
    await waitFor(() => expect(http.of("GET", "/api/tool-profiles")).toHaveLength(2));
    expect(http.of("PUT", "/api/tool-profiles/team%2Freview/lifecycle")[0]!.body).toEqual({ action: "enable" });
  });

  it("clones a built-in as {id}-copy with an editable id; refuses a policy that is no JSON object; a refused create keeps the form", async () => {
    const http = start({
      "POST /api/tool-profiles": [
        { status: 409, json: { error: "A tool profile coding-copy already exists." } },
        { status: 201, json: {} },
      ],
    });
    await userEvent.click(await screen.findByRole("button", { name: "Clone coding" }));
    expect(field("Profile id")).toHaveValue("coding-copy");
    expect(field("Profile id")).not.toHaveAttribute("readonly");
    expect(field("Toolkit (comma separated)")).toHaveValue("read_file, edit_file");
    expect(field("Allowed tools (comma separated)")).toHaveValue("read_file, edit_file, run_tests");
    expect(field("Other policy (JSON)")).toHaveValue('{\n  "network": false\n}');

    for (const policy of ["{ network: false", "[1, 2]", "null", '"text"']) {
      setText("Other policy (JSON)", policy);
      await userEvent.click(screen.getByRole("button", { name: "Save profile" }));
      expect(screen.getByRole("alert")).toHaveTextContent("Policy must be valid JSON.");
    }
    expect(http.of("POST", "/api/tool-profiles")).toHaveLength(0);

    setText("Other policy (JSON)", '{ "network": true, "allowedTools": ["stale"] }');
    await userEvent.click(screen.getByRole("button", { name: "Save profile" }));
    expect(await screen.findByText("A tool profile coding-copy already exists.")).toBeInTheDocument();
    expect(screen.getByRole("form", { name: "New tool profile" })).toBeInTheDocument();

    setText("Profile id", "coding-mine");
    setText("Toolkit (comma separated)", " read_file, ,edit_file ");
    setText("Allowed tools (comma separated)", " , ");
    setText("Other policy (JSON)", "");
    await userEvent.click(screen.getByRole("button", { name: "Save profile" }));
    await waitFor(() => expect(screen.queryByRole("form")).toBeNull());
    expect(http.of("POST", "/api/tool-profiles").map((request) => request.body)).toEqual([
      {
        id: "coding-copy",
        label: "Coding",
        description: "Edits and tests.",
        toolkit: ["read_file", "edit_file"],
        instructions: BUILTIN.instructions,
        policy: { network: true, allowedTools: ["read_file", "edit_file", "run_tests"] },
      },
      {
        id: "coding-mine",
        label: "Coding",
        description: "Edits and tests.",
        toolkit: ["read_file", "edit_file"],
        instructions: BUILTIN.instructions,
        policy: {},
      },
    ]);
    expect(http.of("GET", "/api/tool-profiles")).toHaveLength(2);
  });

  it("edits the user's own profile under its encoded id, which cannot change", async () => {
    const http = start({ "PUT /api/tool-profiles/team%2Freview": { json: {} } });
    await userEvent.click(await screen.findByRole("button", { name: "Edit team/review" }));
    expect(field("Profile id")).toHaveAttribute("readonly");
    setText("Label", "Review, stricter");
    await userEvent.click(screen.getByRole("button", { name: "Save profile" }));
    await waitFor(() => expect(screen.queryByRole("form")).toBeNull());
    expect(http.of("PUT", "/api/tool-profiles/team%2Freview")[0]!.body).toMatchObject({
      id: "team/review",
      label: "Review, stricter",
      policy: {},
    });

    await userEvent.click(screen.getByRole("button", { name: "Edit team/review" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("form")).toBeNull();
  });
});
