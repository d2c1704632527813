// The room check on a made-up src/main (fixtures/rooms) whose low room includes its high one.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { checkRooms } from "./room-includes.mjs";

const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures/rooms");
const upward = "main/low/store.cpp:2: low may not include high (main/rooms.txt)";

// The fixture with its files changed as `changes` says (null removes one).
function checkChanged(changes) {
  const folder = mkdtempSync(path.join(tmpdir(), "rooms-"));
  try {
    cpSync(fixture, folder, { recursive: true });
    for (const [file, text] of Object.entries(changes)) {
      if (text === null) rmSync(path.join(folder, file));
      else writeFileSync(path.join(folder, file), text);
    }
    return checkRooms(folder, "main");
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe("room includes", () => {
  it("names the one upward include, and no allowed or same-room one", () => {
    assert.deepEqual(checkRooms(fixture, "main"), [upward]);
  });

  it("passes once the upward include is gone", () => {
    assert.deepEqual(checkChanged({ "low/store.cpp": '#include "main/low/store.hpp"\n' }), []);
  });

  const lists = [
    {
      what: "a list that lets two rooms include each other",
      list: "low: high\nhigh: low\ntop: high low\n",
      problems: ["main/rooms.txt: the rooms may include each other in a circle: high -> low -> high"],
    },
    {
      what: "a longer circle",
      list: "low: top\nhigh: low\ntop: high\n",
      problems: [
        "main/rooms.txt: the rooms may include each other in a circle: high -> low -> top -> high",
        upward,
        "main/main.cpp:2: top may not include low (main/rooms.txt)",
      ],
    },
    {
      what: "a room with files that the list leaves out",
      list: "low:\ntop: low\n",
      problems: [
        "main/rooms.txt: high is not listed",
        "main/high/view.hpp:2: high may not include low (main/rooms.txt)",
        upward,
        "main/main.cpp:1: top may not include high (main/rooms.txt)",
      ],
    },
    {
      what: "a listed room without a folder, and an unknown room allowed",
      list: "low:\nhigh: low\nold:\ntop: high low gone\n",
      problems: ["main/rooms.txt: old has no folder", "main/rooms.txt: top lists gone, which is no room", upward],
    },
    {
      what: "a line that is no room",
      list: "low:\nhigh low\nhigh: low\nlow:\ntop: high low\n",
      problems: [
        'main/rooms.txt:2: expected "room: rooms it may include", found "high low"',
        "main/rooms.txt:4: low is listed twice",
        upward,
      ],
    },
  ];
  for (const { what, list, problems } of lists) {
    it(`reports ${what}`, () => {
      assert.deepEqual(checkChanged({ "rooms.txt": list }), problems);
    });
  }

  it("reports a missing list", () => {
    assert.deepEqual(checkChanged({ "rooms.txt": null }), ["main/rooms.txt: missing"]);
  });
});
