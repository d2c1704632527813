import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { serveOnWindow } from "../../../test/http";
import PellwickPopOutRoot from "./PellwickPopOutRoot";

describe("the pop-out window's page", () => {
  it("runs the panel on its own and asks through the local API's forward", async () => {
    const http = serveOnWindow({
      "POST /api/pellwick/v1/explain/stream": { body: 'data: {"token":"Open Settings."}\ndata: [DONE]\n' },
    });
    render(<PellwickPopOutRoot />);
    await userEvent.type(screen.getByRole("textbox", { name: "Ask Pellwick" }), "where?{Enter}");
    // The answer streams in after the log appears: wait for its text, not for the log alone.
    const conversation = await screen.findByRole("log", { name: "Conversation" });
    await waitFor(() => expect(conversation).toHaveTextContent("where?Open Settings."));
    expect(http.of("POST", "/api/pellwick/v1/explain/stream")[0]?.body).toEqual({ question: "where?", providerId: "corvane" });
  });
});
