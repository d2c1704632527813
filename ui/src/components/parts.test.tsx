import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { expectWindowed, rowsOf } from "../test/windowing";
import { DataTable, type Column } from "./DataTable";
import { SelectField, TextAreaField, TextField } from "./Field";
import { JsonView } from "./JsonView";

type Job = { id: string; state: string };
const columns: Column<Job>[] = [
  { header: "Job", cell: (job) => <code>{job.id}</code>, className: "mono" },
  { header: <span className="hidden">Actions</span>, cell: (job) => <button type="button">Stop {job.id}</button> },
  { header: "State", cell: (job) => job.state },
];
const jobs = (count: number): Job[] =>
  Array.from({ length: count }, (_, index) => ({ id: "job-" + (index + 1), state: index % 2 === 0 ? "running" : "done" }));

describe("DataTable", () => {
  it("draws a short table plainly: the headings once, a row per record with its own name, cells in column order", () => {
    render(
      <DataTable
        rows={jobs(3)}
        columns={columns}
        rowKey={(job) => job.id}
        label="Jobs"
        rowProps={(job) => ({ "aria-label": "Job " + job.id })}
      />,
    );
    const table = screen.getByRole("table", { name: "Jobs" });
    expect(
      within(table)
        .getAllByRole("columnheader")
        .map((cell) => cell.textContent),
    ).toEqual(["Job", "Actions", "State"]);
    expect(within(table).getByRole("columnheader", { name: "Job" })).toHaveClass("mono");
    const row = screen.getByRole("row", { name: "Job job-2" });
    expect(
      within(row)
        .getAllByRole("cell")
        .map((cell) => cell.textContent),
    ).toEqual(["job-2", "Stop job-2", "done"]);
    expect(within(row).getAllByRole("cell")[0]).toHaveClass("mono");
    expect(rowsOf(table)).toHaveLength(3);
    expect(table.closest(".virtual-rows__scroller")).toBeNull();
  });

  it("keeps only a window of a long table, and reaches its last row", () => {
    render(<DataTable rows={jobs(2000)} columns={columns} rowKey={(job) => job.id} caption="All jobs" />);
    const table = screen.getByRole("table", { name: "All jobs" });
    expectWindowed(table, 2000, "job-2000");
  });

  it("shows its empty text for no rows, and keeps the headings when it has none", () => {
    const { rerender } = render(<DataTable rows={[]} columns={columns} rowKey={(job) => job.id} label="Jobs" empty="No jobs yet." />);
    expect(screen.queryByRole("table")).toBeNull();
    expect(screen.getByText("No jobs yet.")).toHaveClass("empty-state__text");
    rerender(<DataTable rows={[]} columns={columns} rowKey={(job) => job.id} label="Jobs" />);
    expect(within(screen.getByRole("table", { name: "Jobs" })).getAllByRole("columnheader")).toHaveLength(3);
  });
});

describe("JsonView", () => {
  it.each([
    ["a record, indented", { a: [1, "<b>x</b>"] }, undefined, '{\n  "a": [\n    1,\n    "<b>x</b>"\n  ]\n}'],
    ["null", null, undefined, "null"],
    ["nothing, as empty by default", undefined, undefined, ""],
    ["nothing, as the view's own text", undefined, "null", "null"],
  ])("shows %s as text in a labelled box", (_name, value, absentText, text) => {
    render(<JsonView value={value} label="Receipt" className="json-block" focusable absentText={absentText} />);
    const view = screen.getByLabelText("Receipt");
    expect(view.tagName).toBe("PRE");
    expect(view.textContent).toBe(text);
    expect(view).toHaveClass("json-block");
    expect(view).toHaveAttribute("tabindex", "0");
    expect(view.querySelector("b")).toBeNull();
  });

  it("is left out of the tab order unless asked", () => {
    render(<JsonView value={1} label="Count" />);
    expect(screen.getByLabelText("Count")).not.toHaveAttribute("tabindex");
  });
});

describe("TextField, TextAreaField and SelectField", () => {
  it("names the control by its label only, and ties the hint and the error to it", () => {
    render(
      <TextField
        label="Export folder"
        hint="A folder on this machine."
        error="The folder does not exist."
        value="E:\\x"
        onChange={() => {}}
      />,
    );
    const input = screen.getByRole("textbox", { name: "Export folder" });
    expect(input).toHaveClass("field__input");
    expect(input).toHaveAccessibleDescription("A folder on this machine. The folder does not exist.");
    expect(input).toHaveAttribute("aria-invalid", "true");
    expect(screen.getByRole("alert")).toHaveTextContent("The folder does not exist.");
  });

  it("has no description, no alert and no invalid mark without a hint or an error", () => {
    render(<TextField label="Port" type="number" value="8080" onChange={() => {}} disabled controlClassName="narrow" />);
    const input = screen.getByRole("spinbutton", { name: "Port" });
    expect(input).not.toHaveAttribute("aria-describedby");
    expect(input).not.toHaveAttribute("aria-invalid");
    expect(input).toBeDisabled();
    expect(input).toHaveClass("field__input", "narrow");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  function Notes({ hint, error }: { hint?: string; error?: string }) {
    const [value, setValue] = useState("first line");
    return (
      <TextAreaField
        label="Release notes"
        hint={hint}
        error={error}
        rows={4}
        controlClassName="mono"
        value={value}
        onChange={(event) => setValue(event.target.value)}
      />
    );
  }

  it.each([
    ["with a hint and an error", "Shown to every user.", "Notes are required.", "Shown to every user. Notes are required.", "true"],
    ["without either", undefined, undefined, "", null],
  ])("names a text area by its label only and describes it %s", async (_name, hint, error, description, invalid) => {
    render(<Notes hint={hint} error={error} />);
    const area = screen.getByRole("textbox", { name: "Release notes" });
    expect(area.tagName).toBe("TEXTAREA");
    expect(area).toHaveAttribute("rows", "4");
    expect(area).toHaveClass("field__input", "mono");
    expect(area).toHaveAccessibleDescription(description);
    expect(area.getAttribute("aria-invalid")).toBe(invalid);
    expect(screen.queryAllByRole("alert").map((alert) => alert.textContent)).toEqual(error === undefined ? [] : [error]);
    await userEvent.type(area, "{Enter}second");
    expect(area).toHaveValue("first line\nsecond");
  });

  function Channel({ initial, keepCurrent }: { initial: string; keepCurrent?: boolean }) {
    const [value, setValue] = useState(initial);
    return (
      <SelectField
        label="Update channel"
        value={value}
        onChange={(event) => setValue(event.target.value)}
        placeholder="no channel"
        options={["stable", { value: "beta", label: "Beta (weekly)" }]}
        keepCurrent={keepCurrent}
      />
    );
  }

  it("offers the placeholder and the options, and changes by label", async () => {
    render(<Channel initial="" />);
    const select = screen.getByRole("combobox", { name: "Update channel" });
    expect(
      within(select)
        .getAllByRole("option")
        .map((option) => [option.getAttribute("value"), option.textContent]),
    ).toEqual([
      ["", "no channel"],
      ["stable", "stable"],
      ["beta", "Beta (weekly)"],
    ]);
    await userEvent.selectOptions(select, "Beta (weekly)");
    expect(select).toHaveValue("beta");
  });

  it.each([
    ["keeps a value the peer sent that is none of the options", true, ["", "nightly", "stable", "beta"]],
    ["offers only its options unless asked", false, ["", "stable", "beta"]],
  ])("%s", (_name, keepCurrent, values) => {
    render(<Channel initial="nightly" keepCurrent={keepCurrent} />);
    const select = screen.getByRole("combobox", { name: "Update channel" });
    expect(
      within(select)
        .getAllByRole("option")
        .map((option) => option.getAttribute("value")),
    ).toEqual(values);
  });
});
