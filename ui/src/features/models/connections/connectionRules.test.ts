import { describe, expect, it } from "vitest";
import {
  allowanceText,
  applyEnabled,
  cardStatus,
  filledLimits,
  keyLine,
  keySavedOutcome,
  parseLimit,
  ratesText,
  restartOutcome,
  servicesToReset,
  sourceLinkText,
} from "./connectionRules";
import { connectionDecoders, restartReplyOf } from "../../../api/connections";
import { decodeReply, listOfRecords, type Decoder } from "../../../api/decode";

// The rules see records as the replies decode them.
const as =
  <T>(decoder: Decoder<T>) =>
  (value: unknown): T =>
    decodeReply(value, decoder, "test");

describe("spend allowances", () => {
  it("reads a typed limit only as a plain number from 0; anything else is not filled", () => {
    const cases: [string, number | undefined][] = [
      ["2.5", 2.5],
      [" 3 ", 3],
      ["0", 0],
      [".5", 0.5],
      ["5.", 5],
      ["", undefined],
      ["  ", undefined],
      ["abc", undefined],
      ["-1", undefined],
      ["1e3", undefined],
      ["Infinity", undefined],
      ["NaN", undefined],
      ["0x10", undefined],
      ["1,5", undefined],
    ];
    for (const [typed, value] of cases) expect(parseLimit(typed), JSON.stringify(typed)).toBe(value);
    expect(filledLimits({ perJob: "abc", daily: "2.5", monthly: "" })).toEqual({ dailyUsd: 2.5 });
    expect(filledLimits({ perJob: "0", daily: "-3", monthly: "100" })).toEqual({ perJobUsd: 0, monthlyUsd: 100 });
  });

  it("says which limits apply and where they come from", () => {
    const tail = ". Over a limit a job waits for a one-use approval.";
    const cases: [own: Record<string, unknown> | undefined, effective: Record<string, unknown> | undefined, text: string][] = [
      [{ scope: "all", dailyUsd: 2.5 }, undefined, "$2.50 per day" + tail],
      [
        { scope: "anthropic", perJobUsd: 1, dailyUsd: 10, monthlyUsd: 120.456 },
        { dailyUsd: 5, source: "all" },
        "$1.00 per job, $10.00 per day, $120.46 per month" + tail,
      ],
      [
        undefined,
        { dailyUsd: 5, monthlyUsd: 60, source: "all" },
        "Using the all-providers default: $5.00 per day, $60.00 per month" + tail,
      ],
      [undefined, { perJobUsd: 0.5, source: "anthropic" }, "$0.50 per job" + tail],
      [undefined, undefined, "No allowance set: each paid job needs a one-use approval."],
      [{ scope: "all", dailyUsd: "5", monthlyUsd: -1 }, undefined, "No allowance set: each paid job needs a one-use approval."],
    ];
    for (const [own, effective, text] of cases) {
      expect(
        allowanceText(own && as(connectionDecoders.allowance)(own), effective && as(connectionDecoders.effectiveAllowance)(effective)),
      ).toBe(text);
    }
  });
});

describe("the chat runtimes' restart", () => {
  const status = (configured: boolean, runtime: Record<string, unknown>) =>
    as(connectionDecoders.credentialStatus)({ supported: true, configured, runtime });

  it("offers Apply to REZ only for a key that some runtime does not use yet", () => {
    const cases: [restarting: boolean, pending: boolean, s: ReturnType<typeof status> | undefined, enabled: boolean][] = [
      [false, true, status(false, {}), true],
      [false, true, undefined, true],
      [false, false, status(true, { rez: true, "rez-manual": false }), true],
      [false, false, status(true, { rez: true, "rez-manual": true }), false],
      [false, false, status(true, {}), false],
      [false, false, status(false, { "rez-manual": false }), false],
      [true, true, status(true, { "rez-manual": false }), false],
    ];
    for (const [restarting, pending, s, enabled] of cases) {
      expect(applyEnabled({ restarting, pending, status: s }), JSON.stringify([restarting, pending, s])).toBe(enabled);
    }
    expect(servicesToReset(true, status(true, { rez: false }))).toEqual(["rez-manual"]);
    expect(servicesToReset(false, status(true, { rez: false, "rez-manual": true, "rez-isolated": false }))).toEqual([
      "rez",
      "rez-isolated",
    ]);
  });

  it("reads the restart's reply: done, a question before forcing it, or why it failed", () => {
    const jobs = (ids?: unknown[]) => ({ reason: "jobs_in_flight", ...(ids ? { activeJobIds: ids } : {}) });
    const cases: [reply: { ok: boolean; status: number; data: unknown; failure?: string }, outcome: unknown][] = [
      [{ ok: true, status: 200, data: {} }, { kind: "done" }],
      [
        { ok: false, status: 409, data: { providers: [jobs(["job-1"]), { reason: "restarted" }, jobs(["job-2", 3])] } },
        { kind: "confirm", question: "3 job(s) are running (job-1, job-2, 3). Restart anyway?" },
      ],
      [
        { ok: false, status: 409, data: { providers: [jobs()] } },
        { kind: "confirm", question: "1 job(s) are running. Restart anyway?" },
      ],
      [
        { ok: false, status: 409, data: { error: "conflict", providers: [{ reason: "not_started_by_this_corvane" }] } },
        { kind: "error", message: "REZ is running but was not started by this Corvane; restart it where it was started." },
      ],
      [
        { ok: false, status: 409, data: { error: "busy elsewhere", providers: [{ reason: "other" }] } },
        { kind: "error", message: "busy elsewhere" },
      ],
      [
        { ok: false, status: 503, data: null },
        { kind: "error", message: "HTTP 503" },
      ],
      [
        { ok: false, status: 0, data: null },
        { kind: "error", message: "Failed to restart REZ" },
      ],
    ];
    for (const [reply, outcome] of cases) expect(restartOutcome(restartReplyOf(reply)), JSON.stringify(reply)).toEqual(outcome);
  });

  it("asks for the restart only after a DeepSeek key change the server says needs one", () => {
    expect(keySavedOutcome("deepseek", { message: "Stored.", restartRequired: true })).toEqual({
      message: "Key saved. Click Apply to REZ to use it.",
      restartPending: true,
    });
    expect(keySavedOutcome("anthropic", { message: "Stored.", restartRequired: true })).toEqual({
      message: "Stored.",
      restartPending: false,
    });
    expect(keySavedOutcome("deepseek", { message: null, restartRequired: false })).toEqual({
      message: "API key saved to OS-protected storage.",
      restartPending: false,
    });
  });
});

describe("provider cards and prices", () => {
  it("sums up a provider's connection and key", () => {
    const cases: [
      connection: Record<string, unknown> | undefined,
      configured: boolean,
      status: string,
      tone: string,
      key: string | null,
    ][] = [
      [undefined, false, "Not configured", "grey", null],
      [undefined, true, "Not configured", "grey", "API key saved"],
      [{ enabled: false, apiKeyEnv: "OPENAI_API_KEY", models: [{}] }, false, "Disabled", "amber", "$OPENAI_API_KEY"],
      [{ enabled: true, apiKeyEnv: "ANTHROPIC_API_KEY", models: [{}, {}, {}] }, true, "3 models", "green", "API key saved"],
      [{ enabled: true, apiKeyEnv: "", models: "none" }, false, "Configured", "cyan", null],
    ];
    for (const [raw, configured, text, tone, key] of cases) {
      const connection = raw && as(connectionDecoders.connection)(raw);
      expect(cardStatus(connection)).toEqual({ text, tone });
      expect(keyLine(connection, { configured })).toBe(key);
    }
  });

  it("writes rates and source links the way the price list shows them", () => {
    const rates = as(listOfRecords(connectionDecoders.priceRate));
    expect(
      ratesText(
        rates([
          { id: "flat", label: "Flat", usdPerMillion: { input: 3, cachedInput: 0.3, output: 15 } },
          { id: "batch", label: "Batch", usdPerMillion: { input: 1.5, output: 7.5 } },
          "odd",
        ]),
      ),
    ).toBe("Flat: in $3, cached $0.3, out $15 · Batch: in $1.5, out $7.5");
    expect(ratesText(rates([{ id: "x", usdPerMillion: {} }]))).toBe("x: in $—, out $—");
    expect(sourceLinkText("https://www.anthropic.com/pricing#api")).toBe("www.anthropic.com/pricing#api");
    expect(sourceLinkText("HTTP://example.com/" + "a".repeat(60))).toBe("example.com/" + "a".repeat(36));
  });
});
