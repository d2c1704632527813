import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { LongSelect, LongSelectField } from "./LongSelect";

const choices = (count: number) => Array.from({ length: count }, (_, i) => ({ value: `m-${i}`, label: `Model ${i}` }));

function Picker({ count }: { count: number }) {
  const [value, setValue] = useState("m-250");
  return (
    <>
      <LongSelect
        aria-label="Default model"
        value={value}
        onChange={(event) => setValue(event.target.value)}
        leading={<option value="">No default</option>}
        options={choices(count)}
      />
      <button type="button">Elsewhere</button>
    </>
  );
}

const optionCount = () => screen.getByRole("combobox", { name: "Default model" }).querySelectorAll("option").length;

describe("a select over many choices", () => {
  it("holds only the chosen one until the user comes to it, and every choice while it has the focus", async () => {
    const user = userEvent.setup();
    render(<Picker count={300} />);
    const select = screen.getByRole("combobox", { name: "Default model" });
    expect(optionCount()).toBe(2);
    expect(select).toHaveValue("m-250");
    expect(screen.getByRole("option", { name: "Model 250", selected: true })).toBeInTheDocument();

    await user.tab();
    expect(select).toHaveFocus();
    expect(optionCount()).toBe(301);
    await user.selectOptions(select, "Model 299");
    expect(select).toHaveValue("m-299");

    // The pointer leaving a focused select keeps its menu's options; leaving the focus lets them go.
    fireEvent.pointerLeave(select);
    expect(optionCount()).toBe(301);
    await user.click(screen.getByRole("button", { name: "Elsewhere" }));
    expect(optionCount()).toBe(2);
    expect(select).toHaveValue("m-299");

    fireEvent.pointerEnter(select);
    expect(optionCount()).toBe(301);
    fireEvent.pointerLeave(select);
    expect(optionCount()).toBe(2);
  });

  it("draws a short list whole", () => {
    render(<Picker count={20} />);
    expect(optionCount()).toBe(21);
  });

  function LabelledPicker({ error }: { error?: string }) {
    const [value, setValue] = useState("m-250");
    return (
      <LongSelectField
        label="Judge model"
        hint="Scores every answer."
        error={error}
        value={value}
        onChange={(event) => setValue(event.target.value)}
        options={choices(300)}
      />
    );
  }

  it("is named by its label as a field, keeps the long list out until focused, and changes by label", async () => {
    const user = userEvent.setup();
    render(<LabelledPicker error="Pick a model that is loaded." />);
    const select = screen.getByRole("combobox", { name: "Judge model" });
    expect(select).toHaveClass("field__input");
    expect(select).toHaveAccessibleDescription("Scores every answer. Pick a model that is loaded.");
    expect(select).toHaveAttribute("aria-invalid", "true");
    expect(select.querySelectorAll("option")).toHaveLength(1);
    await user.click(select);
    expect(select.querySelectorAll("option")).toHaveLength(300);
    await user.selectOptions(select, "Model 7");
    expect(select).toHaveValue("m-7");
  });
});
