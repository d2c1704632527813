import { describe, expect, it } from "vitest";
import { formatByteSize, formatCents, formatDuration, formatGigabytes, formatPercent, formatRuntimeBytes, shortModelName } from "./format";
import { loopbackHref, safeHref } from "./links";
import { toText } from "./text";

describe("number formats", () => {
  it("writes rates, durations, sizes and costs as the screens show them", () => {
    const cases: [string, string][] = [
      [formatPercent(0), "0%"],
      [formatPercent(0.5), "50.0%"],
      [formatPercent(0.9949), "99.5%"],
      [formatPercent(0.995), "100%"],
      [formatPercent(1), "100%"],
      [formatPercent(0.0004), "0.0%"],
      [formatDuration(undefined), "—"],
      [formatDuration(999), "999ms"],
      [formatDuration(1000), "1.0s"],
      [formatDuration(59_949), "59.9s"],
      [formatDuration(60_000), "1m0s"],
      [formatDuration(3_725_000), "62m5s"],
      [formatGigabytes(1_500_000_000), "1.5 GB"],
      [formatCents(null), "—"],
      [formatCents(100), "$1.00"],
      [formatCents(12_345), "$123.45"],
      [formatCents(5), "$0.050"],
      [formatCents(1), "$0.010"],
      [formatCents(0.5), "$0.0050"],
      [shortModelName("org/family/model-7b"), "model-7b"],
      [shortModelName("plain"), "plain"],
      [formatByteSize(0), "1 MiB"],
      [formatByteSize(3 * 2 ** 20 + 2 ** 19), "4 MiB"],
      [formatByteSize(2 ** 30 - 1), "1024 MiB"],
      [formatByteSize(1.25 * 2 ** 30), "1.3 GiB"],
      [formatByteSize(2 ** 40), "1.0 TiB"],
      [formatByteSize("12"), "—"],
      [formatRuntimeBytes(0), "1 KiB"],
      [formatRuntimeBytes(10 * 1024), "10 KiB"],
      [formatRuntimeBytes(40 * 2 ** 20), "40 MiB"],
      [formatRuntimeBytes(1.5 * 2 ** 30), "1.5 GiB"],
      [formatRuntimeBytes(4096 * 2 ** 30), "4096.0 GiB"],
    ];
    for (const [written, expected] of cases) expect(written).toBe(expected);
  });
});

describe("peer values", () => {
  it("become text without ever handing React an object", () => {
    expect([toText("a"), toText(3), toText(false), toText(null, "—"), toText(undefined), toText({ a: [1] }), toText([1, "x"])]).toEqual([
      "a",
      "3",
      "false",
      "—",
      "",
      '{"a":[1]}',
      '[1,"x"]',
    ]);
  });

  it("become links only when http(s), and loopback links only on this machine", () => {
    const cases: [unknown, string | null, string | null][] = [
      ["https://example.test/a", "https://example.test/a", null],
      ["http://127.0.0.1:8080/chat", "http://127.0.0.1:8080/chat", "http://127.0.0.1:8080/chat"],
      ["http://localhost:3000/", "http://localhost:3000/", "http://localhost:3000/"],
      ["http://[::1]:9000/", "http://[::1]:9000/", "http://[::1]:9000/"],
      ["http://127.0.0.1.example.test/", "http://127.0.0.1.example.test/", null],
      ["javascript:alert(1)", null, null],
      ["data:text/html,x", null, null],
      ["file:///etc/passwd", null, null],
      ["/relative", null, null],
      [42, null, null],
    ];
    for (const [url, safe, loopback] of cases) {
      expect(safeHref(url), String(url)).toBe(safe);
      expect(loopbackHref(url), String(url)).toBe(loopback);
    }
  });
});
