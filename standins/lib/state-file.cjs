'use strict';
// A stand-in's saved state: one JSON file, replaced whole (temporary file, then rename) so a
// crash mid-write leaves the previous state, and set aside when it cannot be read so the
// stand-in starts from its fixtures instead of failing or losing the file.
const fs = require('node:fs');
const path = require('node:path');

// The file's value; undefined when there is none yet, or when it was unreadable (then it is
// renamed to "<file>.unreadable-<time>" and `say` is told so in one line, ending with what
// the stand-in starts from instead).
function readStateFile(file, say, startingFrom = 'the fixtures') {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return undefined;
    return setAside(file, error.message, say, startingFrom);
  }
  try {
    return JSON.parse(text);
  } catch (error) {
    return setAside(file, `not JSON: ${error.message}`, say, startingFrom);
  }
}

function setAside(file, reason, say, startingFrom) {
  const aside = `${file}.unreadable-${Date.now()}`;
  try {
    fs.renameSync(file, aside);
    say(`the saved state ${file} could not be read (${reason}); set aside as ${aside}, starting from ${startingFrom}`);
  } catch (error) {
    say(`the saved state ${file} could not be read (${reason}) nor set aside (${error.message}); starting from ${startingFrom}`);
  }
  return undefined;
}

function writeStateFile(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const temporary = `${file}.tmp-${process.pid}`;
  try {
    fs.writeFileSync(temporary, JSON.stringify(value), { mode: 0o600 });
    fs.renameSync(temporary, file);
  } catch (error) {
    fs.rmSync(temporary, { force: true });
    throw error;
  }
}

module.exports = { readStateFile, writeStateFile };
