import { render } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import { AnswerMarkdown, stripSourceMarkers } from "./AnswerMarkdown";

const HOSTILE = [
  "# Setting up",
  "Open **Settings** and ~~guess~~ check the port.",
  "<script>window.__pwned = 1</script>",
  '<img src="x" onerror="window.__pwned = 2">',
  '<iframe src="https://example.test"></iframe><style>body{display:none}</style>',
  '<form action="https://example.test"><input name="q"></form>',
  '<a href="https://example.test" onclick="window.__pwned = 3">raw link</a>',
  "",
  "[click me](javascript:window.__pwned=4) [data](data:text/html,hi) [guide](https://docs.example.test/guide) [mail](mailto:help@example.test)",
  "",
  "![ok](https://img.example.test/a.png) ![bad](javascript:alert(1)) ![blob](data:image/png;base64,AAAA)",
  "",
  "| a | b |",
  "|---|---|",
  "| 1 | 2 |",
  "",
  "- [x] done",
].join("\n");

describe("engine answers as Markdown", () => {
  it("keeps the formatting and drops every script, handler, frame, form and unsafe address", () => {
    const { container } = render(<AnswerMarkdown text={HOSTILE} />);
    expect(container.querySelector("h1")?.textContent).toBe("Setting up");
    expect(container.querySelector("strong")?.textContent).toBe("Settings");
    expect(container.querySelector("del")?.textContent).toBe("guess");
    expect(container.querySelectorAll("table td")).toHaveLength(2);
    for (const tag of ["script", "style", "iframe", "object", "embed", "form", "input"]) {
      expect(container.querySelector(tag), tag).toBeNull();
    }
    const attributes = [...container.querySelectorAll("*")].flatMap((element) => [...element.attributes].map((a) => a.name));
    expect(attributes.filter((name) => name.startsWith("on"))).toEqual([]);
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();

    const links = [...container.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href"), a.getAttribute("rel")]);
    expect(links).toEqual([
      ["guide", "https://docs.example.test/guide", "noopener noreferrer"],
      ["mail", "mailto:help@example.test", "noopener noreferrer"],
    ]);
    expect(container.textContent).toContain("click me");
    expect([...container.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual(["https://img.example.test/a.png"]);
  });

  it("opens links through the shell instead of navigating the window", async () => {
    const bridge = installFakeBridge({ "shell|open": () => null });
    const { getByRole } = render(<AnswerMarkdown text="See [the guide](https://docs.example.test/)." />);
    await userEvent.click(getByRole("link", { name: "the guide" }));
    expect(bridge.callsOf("shell|open")).toEqual([{ path: "https://docs.example.test/" }]);
    expect(window.location.href).not.toContain("docs.example.test");
  });

  it("removes source markers with the line feed after them, and nothing else", () => {
    const cases: [string, string][] = [
      ["[SOURCE guide/a.md]\nAnswer", "Answer"],
      ["Start [SOURCE b.md#x] end", "Start  end"],
      ["[SOURCE a][SOURCE b]\n\nText", "\nText"],
      ["[SOURCE unterminated text", "[SOURCE unterminated text"],
      ["[source lower] stays", "[source lower] stays"],
    ];
    for (const [text, stripped] of cases) expect(stripSourceMarkers(text)).toBe(stripped);
  });
});
