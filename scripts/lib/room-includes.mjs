// The rooms of src/main include each other one way only. A room is the first folder under
// src/main ("top" for the files beside main.cpp); src/main/rooms.txt lists, for every room,
// the rooms it may include, as `room: other other`. Every `#include "main/…"` of another
// room must be listed there, and the list itself must have no circle, so no pair of rooms
// can reach each other both ways.
//   node scripts/lib/room-includes.mjs [main folder, default src/main]
// prints one line a problem and exits 1 when there is any.
import { readdirSync, readFileSync, existsSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const listName = "rooms.txt";
const sourceFile = /\.(cpp|hpp|inc)$/;
const mainInclude = /^\s*#\s*include\s+"main\/([^"]+)"/;

function roomOf(relative) {
  const parts = relative.split("/");
  return parts.length > 1 ? parts[0] : "top";
}

// The list's rooms, each with the rooms it may include; problems for lines it cannot read.
export function readRoomList(text, listLabel) {
  const allowed = new Map();
  const problems = [];
  text.split("\n").forEach((raw, index) => {
    const line = raw.replace(/#.*/, "").trim();
    if (line === "") return;
    const match = /^([a-z_]+):((?:\s+[a-z_]+)*)$/.exec(line);
    if (!match) {
      problems.push(`${listLabel}:${index + 1}: expected "room: rooms it may include", found "${raw.trim()}"`);
      return;
    }
    const [, room, others] = match;
    if (allowed.has(room)) problems.push(`${listLabel}:${index + 1}: ${room} is listed twice`);
    allowed.set(room, new Set(others.split(/\s+/).filter(Boolean)));
  });
  return { allowed, problems };
}

// A circle of rooms that the list lets include each other, as "a -> b -> a", or null.
export function findCircle(allowed) {
  const state = new Map(); // room -> "open" while on the path, "done" after
  const trail = [];
  function visit(room) {
    if (state.get(room) === "done") return null;
    if (state.get(room) === "open") return [...trail.slice(trail.indexOf(room)), room].join(" -> ");
    state.set(room, "open");
    trail.push(room);
    for (const other of allowed.get(room) ?? []) {
      const circle = visit(other);
      if (circle) return circle;
    }
    trail.pop();
    state.set(room, "done");
    return null;
  }
  for (const room of [...allowed.keys()].sort()) {
    const circle = visit(room);
    if (circle) return circle;
  }
  return null;
}

function sourceFiles(folder, relative = "") {
  return readdirSync(path.join(folder, relative), { withFileTypes: true })
    .sort((a, b) => (a.name < b.name ? -1 : 1))
    .flatMap((entry) => {
      const inner = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory()) return sourceFiles(folder, inner);
      return sourceFile.test(entry.name) ? [inner] : [];
    });
}

// Every problem of the main folder `mainFolder`, whose files are named as `label/…`.
export function checkRooms(mainFolder, label = "src/main") {
  const listLabel = `${label}/${listName}`;
  const listPath = path.join(mainFolder, listName);
  if (!existsSync(listPath)) return [`${listLabel}: missing`];
  const { allowed, problems } = readRoomList(readFileSync(listPath, "utf8"), listLabel);

  const files = sourceFiles(mainFolder);
  const rooms = new Set(files.map(roomOf));
  for (const room of rooms) if (!allowed.has(room)) problems.push(`${listLabel}: ${room} is not listed`);
  for (const [room, others] of allowed) {
    if (room !== "top" && !(existsSync(path.join(mainFolder, room)) && statSync(path.join(mainFolder, room)).isDirectory()))
      problems.push(`${listLabel}: ${room} has no folder`);
    for (const other of others) if (!allowed.has(other)) problems.push(`${listLabel}: ${room} lists ${other}, which is no room`);
  }
  const circle = findCircle(allowed);
  if (circle) problems.push(`${listLabel}: the rooms may include each other in a circle: ${circle}`);

  for (const file of files) {
    const from = roomOf(file);
    readFileSync(path.join(mainFolder, file), "utf8")
      .split("\n")
      .forEach((line, index) => {
        const match = mainInclude.exec(line);
        if (!match) return;
        const to = roomOf(match[1]);
        if (to !== from && !allowed.get(from)?.has(to))
          problems.push(`${label}/${file}:${index + 1}: ${from} may not include ${to} (${listLabel})`);
      });
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
  const folder = process.argv[2] ? path.resolve(process.argv[2]) : path.join(repo, "src/main");
  const problems = checkRooms(folder, path.relative(process.cwd(), folder) || ".");
  for (const problem of problems) console.error(problem);
  process.exit(problems.length === 0 ? 0 : 1);
}
