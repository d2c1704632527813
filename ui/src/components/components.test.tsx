import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { TooltipButton } from "./TooltipButton";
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
      expect(
        tabs.filter((tab) => isTabCurrent(tab, pathname)).map((tab) => tab.label),
        pathname,
      ).toEqual(current);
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
      <ConfirmDialog
        title="Delete model"
        message="This removes the files."
        confirmLabel="Delete"
        retype="llama-3"
        onConfirm={onConfirm}
        onCancel={() => {}}
      />,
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

describe("the tooltip button", () => {
  it("shows its tooltip on hover and focus, and closes it on click, leaving, blur and Escape, though the button stays", async () => {
    const onClick = vi.fn();
    render(
      <>
        <TooltipButton tooltip="Choose folder" aria-label="Choose" onClick={onClick} />
        <button type="button">elsewhere</button>
      </>,
    );
    const button = screen.getByRole("button", { name: "Choose" });
    expect(button).toHaveAccessibleDescription("Choose folder");
    const shown = () => screen.queryByRole("tooltip") !== null;

    await userEvent.hover(button);
    expect(shown()).toBe(true);
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(shown()).toBe(false);
    await userEvent.unhover(button);
    await userEvent.hover(button);
    await userEvent.unhover(button);
    expect(shown()).toBe(false);

    await userEvent.click(screen.getByRole("button", { name: "elsewhere" }));
    await userEvent.tab({ shift: true });
    expect(button).toHaveFocus();
    expect(shown()).toBe(true);
    await userEvent.keyboard("{Escape}");
    expect(shown()).toBe(false);
    await userEvent.tab({ shift: true });
    await userEvent.tab();
    expect(shown()).toBe(true);
    await userEvent.tab();
    expect(shown()).toBe(false);
  });

  it("shows why a disabled button does nothing", async () => {
    render(<TooltipButton tooltip="Not supported here" aria-label="Pop out" disabled />);
    await userEvent.hover(screen.getByRole("button", { name: "Pop out" }).parentElement!);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Not supported here");
  });
});
