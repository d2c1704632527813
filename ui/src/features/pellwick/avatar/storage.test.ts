import { describe, expect, it } from "vitest";
import { readAvatarKind, readChosenModel, readVrmView, writeAvatarKind, writeChosenModel, writeVrmView } from "./storage";

const store = () => window.localStorage;

describe("avatar storage", () => {
  it("reads a value kept only under the legacy name and copies it to the current name", () => {
    store().setItem("wendrel-avatar-kind", "vrm");
    expect(readAvatarKind()).toBe("vrm");
    expect(store().getItem("pellwick-avatar-kind")).toBe("vrm");

    store().setItem("wendrel-vrm-panx", "0.25");
    expect(readVrmView().panX).toBe(0.25);
    expect(store().getItem("pellwick-vrm-pan-x")).toBe("0.25");
  });

  it("prefers the current name over the legacy one", () => {
    store().setItem("pellwick-avatar-kind", "svg");
    store().setItem("wendrel-avatar-kind", "vrm");
    expect(readAvatarKind()).toBe("svg");
  });

  it("writes and removes under both names", () => {
    writeAvatarKind("vrm");
    writeChosenModel({ filename: "a.vrm", name: "A" });
    writeVrmView({ rotation: 1, zoom: 2, panX: 3, panY: -4 });
    expect(store().getItem("wendrel-avatar-kind")).toBe("vrm");
    expect(JSON.parse(store().getItem("wendrel-avatar-vrm")!)).toEqual({ filename: "a.vrm", name: "A" });
    expect(["wendrel-vrm-rot", "wendrel-vrm-zoom", "wendrel-vrm-panx", "wendrel-vrm-pany"].map((key) => store().getItem(key))).toEqual([
      "1",
      "2",
      "3",
      "-4",
    ]);
    expect(readVrmView()).toEqual({ rotation: 1, zoom: 2, panX: 3, panY: -4 });

    writeChosenModel(null);
    expect(store().getItem("pellwick-avatar-vrm")).toBeNull();
    expect(store().getItem("wendrel-avatar-vrm")).toBeNull();
    expect(readChosenModel()).toBeNull();
  });

  it.each([
    ["nothing stored", null, null],
    ["unparsable JSON", "{filename:", null],
    ["JSON that is not an object", '"a.vrm"', null],
    ["an object without a file name", '{"name":"A"}', null],
    ["a file name that is not text", '{"filename":7}', null],
    ["a model entry", '{"filename":"a.vrm","name":"A","size":9}', { filename: "a.vrm", name: "A", size: 9 }],
    ["an empty file name", '{"filename":"","name":"A"}', null],
    ["a name that is not text, shown as text", '{"filename":"a.vrm","name":7,"size":9}', { filename: "a.vrm", name: "7", size: 9 }],
    ["a name of null, as none", '{"filename":"a.vrm","name":null}', { filename: "a.vrm" }],
  ])("reads the chosen model from %s", (_case, stored, expected) => {
    if (stored !== null) store().setItem("wendrel-avatar-vrm", stored);
    expect(readChosenModel()).toEqual(expected);
  });

  it.each([
    ["nothing stored", {}, { rotation: Math.PI, zoom: 3.5, panX: 0, panY: 0 }],
    [
      "values that are not finite numbers",
      { rot: "NaN", zoom: "Infinity", panx: "abc", pany: "" },
      { rotation: Math.PI, zoom: 3.5, panX: 0, panY: 0 },
    ],
    ["a zoom below the range", { zoom: "0.2" }, { rotation: Math.PI, zoom: 1.5, panX: 0, panY: 0 }],
    ["a zoom above the range", { zoom: "120" }, { rotation: Math.PI, zoom: 8, panX: 0, panY: 0 }],
    ["ordinary values", { rot: "-1.5", zoom: "4.25", panx: "-0.3", pany: "0.6" }, { rotation: -1.5, zoom: 4.25, panX: -0.3, panY: 0.6 }],
  ])("reads the 3D view from %s", (_case, legacy: Record<string, string>, expected) => {
    for (const [suffix, value] of Object.entries(legacy)) store().setItem("wendrel-vrm-" + suffix, value);
    expect(readVrmView()).toEqual(expected);
  });

  it("reads the kind as the drawn face for anything but vrm", () => {
    for (const value of [null, "", "VRM", "3d"]) {
      store().clear();
      if (value !== null) store().setItem("pellwick-avatar-kind", value);
      expect(readAvatarKind()).toBe("svg");
    }
  });
});
