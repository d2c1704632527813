import { describe, expect, it } from "vitest";
import { groupedNumber, localDate, localDateTime, localNumber, localTime } from "./localFormat";

describe("local formats", () => {
  it("give the texts of the toLocale… methods they stand for", () => {
    for (const date of [new Date(0), new Date(1765000000000), new Date("2026-12-17T23:59:59.999Z")]) {
      expect(localDate(date)).toBe(date.toLocaleDateString());
      expect(localTime(date)).toBe(date.toLocaleTimeString());
      expect(localDateTime(date)).toBe(date.toLocaleString());
    }
    for (const value of [0, -1, 1234567, 1234567.891, 0.5, 1e21]) {
      expect(localNumber(value)).toBe(value.toLocaleString());
      expect(groupedNumber(value)).toBe(value.toLocaleString("en-US"));
    }
  });
});
