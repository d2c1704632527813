import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { LongSelect, LongSelectField } from "./LongSelect";

const choices = (count: number) => Array.from({ length: count }, (_, i) => ({ value: `m-${i}`, label: `Model ${i}` }));

type Model = { id: string; name: string };
const models = (count: number): Model[] => Array.from({ length: count }, (_, i) => ({ id: `m-${i}`, name: `Model ${i}` }));

// The same select given its choices as options, as the screen's own items, and as items with the
// chosen one at hand; only the labels of drawn options are asked for.
type Form = "options" | "items" | "items with the chosen one";
function Picker({ count, form = "options", labelled = [] }: { count: number; form?: Form; labelled?: string[] }) {
  const [value, setValue] = useState("m-250");
  const items = models(count);
  const common = {
    "aria-label": "Default model",
    value,
    onChange: (event: { target: { value: string } }) => setValue(event.target.value),
    leading: <option value="">No default</option>,
  };
  const label = (model: Model) => {
    labelled.push(model.id);
    return model.name;
  };
  return (
    <>
      {form === "options" ? (
        <LongSelect {...common} options={choices(count)} />
      ) : (
        <LongSelect
          {...common}
          options={items}
          optionValue={(model) => model.id}
          optionLabel={label}
          chosen={form === "items" ? undefined : (items.find((model) => model.id === value) ?? null)}
        />
      )}
      <button type="button">Elsewhere</button>
    </>
  );
}

const optionCount = () => screen.getByRole("combobox", { name: "Default model" }).querySelectorAll("option").length;

describe("a select over many choices", () => {
  it.each<Form>(["options", "items", "items with the chosen one"])(
    "holds only the chosen one until the user comes to it, and every choice while it has the focus (%s)",
    async (form) => {
      const user = userEvent.setup();
      const labelled: string[] = [];
      render(<Picker count={300} form={form} labelled={labelled} />);
      const select = screen.getByRole("combobox", { name: "Default model" });
      expect(optionCount()).toBe(2);
      expect(select).toHaveValue("m-250");
      expect(screen.getByRole("option", { name: "Model 250", selected: true })).toBeInTheDocument();
      expect(new Set(labelled)).toEqual(form === "options" ? new Set() : new Set(["m-250"]));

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
    },
  );

  it("holds no choice of the list while closed when the value is none of them", () => {
    function Unlisted({ chosen }: { chosen: boolean }) {
      const items = models(300);
      return (
        <LongSelect
          aria-label="Default model"
          value="gone"
          onChange={() => {}}
          leading={<option value="gone">gone · not eligible</option>}
          options={items}
          optionValue={(model) => model.id}
          optionLabel={(model) => model.name}
          chosen={chosen ? null : undefined}
        />
      );
    }
    for (const chosen of [true, false]) {
      const { unmount } = render(<Unlisted chosen={chosen} />);
      const select = screen.getByRole("combobox", { name: "Default model" });
      expect([...select.querySelectorAll("option")].map((option) => option.textContent)).toEqual(["gone · not eligible"]);
      expect(select).toHaveValue("gone");
      unmount();
    }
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
