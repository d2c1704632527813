import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { WorkspaceFrame, isTabCurrent, type WorkspaceTab } from "./WorkspaceFrame";

describe("the workspace frame", () => {
  const tabs: WorkspaceTab[] = [
    { label: "Runs", to: "/runs", prefix: true },
    { label: "Approvals", to: "/approvals", activePaths: ["/tasks"] },
  ];

  it("marks the current tab: its route, its further paths, or below it with the prefix flag", () => {
    const cases: [string, string[]][] = [
      ["/runs", ["Runs"]],
      ["/runs/r-1", ["Runs"]],
      ["/runsx", []],
      ["/approvals", ["Approvals"]],
      ["/approvals/a", []],
      ["/tasks", ["Approvals"]],
    ];
    for (const [pathname, current] of cases) {
      expect(tabs.filter((tab) => isTabCurrent(tab, pathname)).map((tab) => tab.label), pathname).toEqual(current);
    }
  });

  it("names its strip for assistive technology and keeps a failing page inside its boundary", () => {
    const Broken = () => {
      throw new Error("bad record");
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <MemoryRouter initialEntries={["/tasks"]}>
        <WorkspaceFrame title="Runs" tabs={tabs}>
          <Broken />
        </WorkspaceFrame>
      </MemoryRouter>,
    );
    const strip = screen.getByRole("navigation", { name: "Runs workspace" });
    expect(strip).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Approvals" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("alert")).toHaveTextContent("bad record");
  });
});

describe("the confirmation dialog", () => {
  it("confirms only once the exact id is typed", async () => {
    const onConfirm = vi.fn();
    render(
      <ConfirmDialog title="Delete model" message="This removes the files." confirmLabel="Delete" retype="llama-3" onConfirm={onConfirm} onCancel={() => {}} />,
    );
    const confirm = screen.getByRole("button", { name: "Delete" });
    const input = screen.getByLabelText("Type llama-3 to confirm");
    await userEvent.type(input, "llama-");
    expect(confirm).toBeDisabled();
    await userEvent.type(input, "3 ");
    expect(confirm).toBeDisabled();
    await userEvent.type(input, "{Backspace}");
    await userEvent.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
});
