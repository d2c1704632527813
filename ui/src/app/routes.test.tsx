import { screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createFetchDouble } from "../test/http";
import { renderAt } from "../test/render";
import { AppRoutes } from "./routes";

// The families' own tests render their screens directly; this checks that the route table
// brings each of their paths to the right screen.
describe("the route table", () => {
  it.each([
    ["/health", "Health"],
    ["/metrics", "Metrics"],
    ["/history", "History"],
    ["/trends", "Trends"],
    ["/profiles", "Run profiles"],
    ["/profiles/sampling", "Sampling profiles"],
    ["/profiles/tools", "Tool profiles"],
    ["/profiles/assignments", "Assignments"],
    ["/profiles/transfer", "Configuration transfer"],
    ["/profiles/managed-roles", "Managed role profiles"],
    ["/live", "Live activity"],
  ])("shows %s as the %s screen", async (path, title) => {
    window.fetch = createFetchDouble({}).fetch;
    renderAt(path, <AppRoutes />);
    expect(await screen.findByRole("heading", { level: 1, name: title })).toBeInTheDocument();
  });
});
