import { describe, expect, it } from "vitest";
import { parseJsonObject, readJsonObject } from "./json";

describe("reading a JSON text into an object", () => {
  it.each([
    ["an object", '{"a":[1,{"b":null}]}', { a: [1, { b: null }] }],
    ["an array", "[1,2]", null],
    ["a number", "3", null],
    ["null", "null", null],
  ])("parseJsonObject keeps %s only when it is an object", (_name, text, object) => {
    expect(parseJsonObject(text)).toEqual(object);
  });

  it("parseJsonObject throws the parser's message for a text that is not JSON", () => {
    expect(() => parseJsonObject("{a:")).toThrow(SyntaxError);
  });

  it.each([
    ["an object", '{"status":"done"}', { status: "done" }],
    ["no text", null, null],
    ["a text that is not JSON", "{status:", null],
    ["an empty text", "", null],
    ["an array", '[{"status":"done"}]', null],
  ])("readJsonObject answers %s without throwing", (_name, text, object) => {
    expect(readJsonObject(text)).toEqual(object);
  });
});
