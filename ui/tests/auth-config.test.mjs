import assert from "node:assert/strict";
import { test } from "node:test";
import { DEFAULT_AUTH_SERVER, authConfigScript, resolveAuthServer } from "../vite/auth-config.mjs";

test("an unset or blank setting gives the default account server", () => {
  for (const raw of [undefined, "", "   \t"]) {
    assert.equal(resolveAuthServer(raw), DEFAULT_AUTH_SERVER);
  }
});

test("https origins are accepted as written, trimmed", () => {
  const cases = [
    ["https://account.orvinta.com", "https://account.orvinta.com"],
    ["  https://auth.example.test:8443\n", "https://auth.example.test:8443"],
    ["https://127.0.0.1:9443", "https://127.0.0.1:9443"],
    ["https://[::1]:9443", "https://[::1]:9443"],
  ];
  for (const [raw, expected] of cases) {
    assert.equal(resolveAuthServer(raw), expected, raw);
  }
});

test("anything but a bare https origin is refused, naming the value", () => {
  const refused = [
    "http://account.orvinta.com", // not https
    "https://account.orvinta.com/", // a path, even the root one
    "https://account.orvinta.com/auth",
    "https://account.orvinta.com?next=1",
    "https://account.orvinta.com#x",
    "https://user:pass@account.orvinta.com", // credentials
    "https://Account.Orvinta.com", // not as the browser writes the origin
    "https://account.orvinta.com:443", // default port spelt out
    "account.orvinta.com", // no scheme
    "https://", // no host
    'https://a.test";alert(1);"', // would break out of the generated script
    "wss://account.orvinta.com",
    "https://a.test;script-src *", // would add a directive to the policy
  ];
  for (const raw of refused) {
    assert.throws(
      () => resolveAuthServer(raw),
      (error) =>
        error instanceof Error &&
        error.message.startsWith("CORVANE_AUTH_SERVER must be an https origin without a path") &&
        error.message.includes(JSON.stringify(raw.trim())),
      raw,
    );
  }
});

test("the generated script sets the global to the origin", () => {
  const window = {};
  new Function("window", authConfigScript("https://auth.example.test:8443"))(window);
  assert.deepEqual(window, { CORVANE_AUTH_SERVER: "https://auth.example.test:8443" });
});
