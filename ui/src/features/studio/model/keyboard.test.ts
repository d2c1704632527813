import { describe, expect, it } from "vitest";
import { studioShortcut, type StudioShortcut } from "./keyboard";

function press(
  key: string,
  modifiers: { ctrl?: boolean; meta?: boolean; shift?: boolean } = {},
  target: EventTarget | null = document.body,
) {
  return studioShortcut({
    key,
    ctrlKey: modifiers.ctrl ?? false,
    metaKey: modifiers.meta ?? false,
    shiftKey: modifiers.shift ?? false,
    target,
  });
}

describe("Studio shortcuts", () => {
  it("maps keys to editing actions", () => {
    const cases: [string, Parameters<typeof press>[1], StudioShortcut | null][] = [
      ["Escape", {}, { kind: "clear" }],
      ["Delete", {}, { kind: "delete" }],
      ["Backspace", {}, { kind: "delete" }],
      ["z", { ctrl: true }, { kind: "undo" }],
      ["z", { meta: true }, { kind: "undo" }],
      ["Z", { ctrl: true, shift: true }, { kind: "redo" }],
      ["y", { meta: true }, { kind: "redo" }],
      ["ArrowLeft", {}, { kind: "nudge", dx: -1, dy: 0 }],
      ["ArrowDown", {}, { kind: "nudge", dx: 0, dy: 1 }],
      ["ArrowUp", { ctrl: true }, null],
      ["z", {}, null],
      ["a", { ctrl: true }, null],
    ];
    for (const [key, modifiers, expected] of cases) expect(press(key, modifiers), `${key} ${JSON.stringify(modifiers)}`).toEqual(expected);
  });

  it("does nothing while the user types in a field", () => {
    const element = (tag: string, id: string, editable?: string) => {
      const made = document.createElement(tag);
      made.id = id;
      if (editable === undefined) return made;
      const span = document.createElement("span");
      span.id = id;
      span.textContent = "x";
      made.id = "";
      made.setAttribute("contenteditable", editable);
      made.append(span);
      return made;
    };
    document.body.replaceChildren(
      element("input", "i"),
      element("textarea", "t"),
      element("select", "s"),
      element("div", "e", "true"),
      element("div", "n", "false"),
    );
    for (const id of ["i", "t", "s", "e"]) {
      const target = document.getElementById(id);
      for (const key of ["Backspace", "Delete", "Escape", "ArrowLeft"]) expect(press(key, {}, target), `${key} in ${id}`).toBeNull();
      expect(press("z", { ctrl: true }, target)).toBeNull();
    }
    expect(press("Backspace", {}, document.getElementById("n"))).toEqual({ kind: "delete" });
  });
});
