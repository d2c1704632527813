import { describe, expect, it } from "vitest";
import { decode } from "../../api/decode";
import { refusalText, sharedRecord, tokenPair, validation } from "./accountReplies";

describe("the account server's replies", () => {
  it.each([
    [
      "a user with text id and e-mail",
      { valid: true, user: { id: "u1", email: "a@b.c" }, emailVerified: true },
      { valid: true, user: { id: "u1", email: "a@b.c" }, emailVerified: true },
    ],
    [
      "a number id written out, an e-mail that is no text dropped",
      { valid: true, user: { id: 7, email: 3 } },
      { valid: true, user: { id: "7" } },
    ],
    ["no user", { valid: true }, { valid: true, user: null }],
    ["a user that is no object", { valid: true, user: "u1", emailVerified: "yes" }, { valid: true, user: null }],
    ["a valid that is not true", { valid: "true" }, { user: null }],
  ])("validation: %s", (_name, reply, decoded) => {
    expect(decode(reply, validation)).toEqual({ ok: true, value: decoded });
  });

  it.each([
    ["both tokens", { accessToken: "A", refreshToken: "R" }, true],
    ["an empty refresh token", { accessToken: "A", refreshToken: "" }, false],
    ["a number token", { accessToken: 1, refreshToken: "R" }, false],
    ["a list", [{ accessToken: "A", refreshToken: "R" }], false],
    ["no object", "A", false],
  ])("a token pair: %s", (_name, reply, taken) => {
    expect(decode(reply, tokenPair).ok).toBe(taken);
  });

  it("the credential store's record keeps its refresh token only when it is text", () => {
    expect(decode({ accessToken: "A", refreshToken: "R" }, sharedRecord)).toEqual({
      ok: true,
      value: { accessToken: "A", refreshToken: "R" },
    });
    expect(decode({ accessToken: "A", refreshToken: 5 }, sharedRecord)).toEqual({
      ok: true,
      value: { accessToken: "A", refreshToken: null },
    });
    expect(decode({ refreshToken: "R" }, sharedRecord).ok).toBe(false);
  });

  it.each([
    ['{"error":"Wrong password"}', "Wrong password"],
    ['{"error":""}', undefined],
    ['{"error":{"code":1}}', undefined],
    ['"Wrong password"', undefined],
    ["null", undefined],
    ["Bad gateway", undefined],
  ])("a refusal's text from %s", (body, text) => {
    expect(refusalText(body)).toBe(text);
  });
});
