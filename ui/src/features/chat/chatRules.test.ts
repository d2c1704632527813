import { describe, expect, it } from "vitest";
import { isLocalChatUrl } from "../../lib/links";
import {
  agentCommand,
  chatFrameUrl,
  chatSession,
  defaultDesign,
  designChecks,
  designFileName,
  launchLink,
  loadDraft,
  localConfigurationText,
  newRoleId,
  parseSelection,
  providerName,
  runLine,
  selectionValue,
} from "./chatRules";

describe("the chat address", () => {
  it("is accepted only as an http(s) page on a loopback name, without credentials", () => {
    const cases: [unknown, boolean][] = [
      ["http://127.0.0.1:8790/", true],
      ["https://localhost:3000/chat", true],
      ["http://[::1]:9000/", true],
      ["http://LOCALHOST:1/", true],
      ["http://user@127.0.0.1:8790/", false],
      ["http://:secret@127.0.0.1:8790/", false],
      ["http://127.0.0.2:8790/", false],
      ["http://127.0.0.1.example.test/", false],
      ["http://chat.example.test/", false],
      ["javascript:alert(1)", false],
      ["file:///tmp/chat.html", false],
      ["/relative", false],
      ["", false],
      [null, false],
    ];
    for (const [url, accepted] of cases) expect(isLocalChatUrl(url), String(url)).toBe(accepted);
  });

  it("opens a session page only for a session id of the one accepted form", () => {
    const id = "session-3f8a2c1e-7b4d-4e9a-9c21-5d6e7f8a9b0c";
    expect(chatSession(id)).toBe(id);
    for (const refused of [
      null,
      "",
      "session-3F8A2C1E-7B4D-4E9A-9C21-5D6E7F8A9B0C",
      "3f8a2c1e-7b4d-4e9a-9c21-5d6e7f8a9b0c",
      id + "x",
      "session-../../etc",
    ]) {
      expect(chatSession(refused), String(refused)).toBeNull();
    }
    expect(chatFrameUrl("http://127.0.0.1:8790//", id)).toBe("http://127.0.0.1:8790/corvane-chat/open?session=" + id);
    expect(chatFrameUrl("http://127.0.0.1:8790/", null)).toBe("http://127.0.0.1:8790/");
  });

  it("reads and writes selector values, splitting at the first colon only", () => {
    expect(parseSelection("deepseek:deepseek-v4-pro")).toEqual({ provider: "deepseek", model: "deepseek-v4-pro" });
    expect(parseSelection("local:a:b")).toEqual({ provider: "local", modelConfigurationId: "a:b" });
    expect(parseSelection("other:x")).toEqual({ provider: "local", modelConfigurationId: "x" });
    expect(selectionValue({ provider: "local", modelConfigurationId: "a:b" })).toBe("local:a:b");
    expect(selectionValue(null)).toBe("");
    expect(["lm-studio", "ollama", "llama-server", "tressolan", "vllm"].map(providerName)).toEqual([
      "LM Studio",
      "Ollama",
      "llama-server",
      "Tressolan",
      "vllm",
    ]);
    expect(localConfigurationText({ id: "q", model: "qwen3:14b", provider: "ollama", resident: true })).toBe("qwen3:14b (ollama) · loaded");
    expect(localConfigurationText({ id: "q", label: "Coder", model: "qwen3:14b", provider: "llama-server" })).toBe("Coder (llama-server)");
  });
});

describe("the launch", () => {
  const base = { profile: "claude-deepseek-pro", effort: "", model: "", folder: "", shellOnly: false };
  it("builds the run line with the folder quoted for the shell", () => {
    const cases: [Partial<typeof base>, string][] = [
      [{ folder: "/tmp/it's" }, "cd '/tmp/it'\\''s' && corvane providers launch claude-deepseek-pro"],
      [
        { folder: "  /srv/a b  ", effort: "high", model: "deepseek-v4-pro[1m]" },
        "cd '/srv/a b' && corvane providers launch claude-deepseek-pro --effort high --model deepseek-v4-pro[1m]",
      ],
      [{ folder: "   " }, "corvane providers launch claude-deepseek-pro"],
      [{ shellOnly: true, folder: "" }, "cd ~"],
      [{ shellOnly: true, folder: "/home/me/x;rm -rf ~" }, "cd '/home/me/x;rm -rf ~'"],
    ];
    for (const [change, line] of cases) expect(runLine({ ...base, ...change })).toBe(line);
    expect(agentCommand({ profile: "rez-deepseek-flash", effort: "", model: "deepseek-v4-flash" })).toBe(
      "corvane providers launch rez-deepseek-flash --model deepseek-v4-flash",
    );
  });

  it("writes the link's keys in their order, form-encoded, leaving out what is not chosen", () => {
    const keys = (link: string) => [...new URLSearchParams(link.split("?")[1]).entries()];
    expect(launchLink({ ...base, shellOnly: true })).toBe("corvane-launch://launch?profile=claude-deepseek-pro&shell=1");
    const full = launchLink({
      profile: "gullivane-deepseek-pro",
      effort: "max",
      model: "deepseek-v4-pro",
      folder: " /tmp/a b&c=d ",
      shellOnly: true,
    });
    expect(full).toBe(
      "corvane-launch://launch?profile=gullivane-deepseek-pro&effort=max&model=deepseek-v4-pro&cwd=%2Ftmp%2Fa+b%26c%3Dd&shell=1",
    );
    expect(keys(full)).toEqual([
      ["profile", "gullivane-deepseek-pro"],
      ["effort", "max"],
      ["model", "deepseek-v4-pro"],
      ["cwd", "/tmp/a b&c=d"],
      ["shell", "1"],
    ]);
  });
});

describe("the laboratory design", () => {
  it("loads a stored draft over the defaults, key by key, and the defaults for anything unreadable", () => {
    const defaults = defaultDesign();
    const cases: [string | null, unknown][] = [
      [null, defaults],
      ["not json", defaults],
      ["[1,2]", defaults],
      [JSON.stringify({ name: "X", roles: [] }), defaults],
      [JSON.stringify({ name: "X", roles: "sol" }), defaults],
      [JSON.stringify({ name: "X", roles: [7, null] }), defaults],
      [
        JSON.stringify({
          name: 12,
          objective: "Ship it",
          verifier: null,
          stopRules: ["x"],
          roles: [{ id: "a", label: "A", model: "m" }, { label: 5, purpose: "p" }, "bad"],
        }),
        {
          ...defaults,
          objective: "Ship it",
          roles: [
            { id: "a", label: "A", model: "m", purpose: "" },
            { id: "role-2", label: "", model: "", purpose: "p" },
          ],
        },
      ],
    ];
    for (const [stored, design] of cases) expect(loadDraft(stored), String(stored)).toEqual(design);
  });

  it("gives a new role the smallest free id from the count after adding", () => {
    const roles = (...ids: string[]) => ids.map((id) => ({ id, label: "", model: "", purpose: "" }));
    expect(newRoleId(roles("sol", "terra", "luna"))).toBe("role-4");
    expect(newRoleId(roles("role-2", "role-3"))).toBe("role-4");
    expect(newRoleId(roles("role-1", "role-3", "role-4"))).toBe("role-5");
    expect(newRoleId([])).toBe("role-1");
  });

  it("checks every part of the design and names its file from the design's name", () => {
    const passed = (design: ReturnType<typeof defaultDesign>) =>
      designChecks(design)
        .filter((check) => !check.passed)
        .map((check) => check.label);
    const design = { ...defaultDesign(), objective: "Fix flaky tests" };
    expect(passed(design)).toEqual([]);
    expect(passed({ ...design, name: "  ", objective: "", verifier: "\n", stopRules: "" })).toEqual([
      "Design has a name",
      "Objective is defined",
      "Verifier is explicit",
      "Stop rules are explicit",
    ]);
    expect(passed({ ...design, roles: [] })).toEqual(["Every role has a model"]);
    expect(passed({ ...design, roles: [{ id: "a", label: " ", model: "m", purpose: "" }] })).toEqual(["Every role has a model"]);
    expect(["  My Design! ", "!!!", "Sol/Terra v2"].map(designFileName)).toEqual(["my-design-.json", "-.json", "sol-terra-v2.json"]);
  });
});
