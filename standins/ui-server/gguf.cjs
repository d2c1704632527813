'use strict';
// The header of a GGUF model file, as far as the stand-ins and their tests need it: reading
// the text and small whole-number keys (name, architecture, file type) of a file, and writing
// a small file with such keys. Layout: "GGUF", version (u32), tensor count (u64), key count
// (u64), then each key as a string (u64 length + UTF-8) with a value type (u32) and value.
const fs = require('node:fs');

// general.file_type, for the quantisation label.
const FILE_TYPES = { 0: 'F32', 1: 'F16', 2: 'Q4_0', 7: 'Q8_0', 15: 'Q4_K_M', 17: 'Q5_K_M', 18: 'Q6_K' };

function quantLabel(fileType) {
  return FILE_TYPES[fileType] ?? null;
}

// The text and small integer keys of a GGUF file's header, or null when it is not GGUF.
function ggufMetadata(file) {
  const handle = fs.openSync(file, 'r');
  let bytes;
  try {
    const head = Buffer.alloc(1 << 20);
    bytes = head.subarray(0, fs.readSync(handle, head, 0, head.length, 0));
  } finally {
    fs.closeSync(handle);
  }
  if (bytes.length < 24 || bytes.toString('latin1', 0, 4) !== 'GGUF') return null;
  const found = {};
  let at = 24;
  const count = Number(bytes.readBigUInt64LE(16));
  const fixed = { 0: 1, 1: 1, 2: 2, 3: 2, 4: 4, 5: 4, 6: 4, 7: 1, 10: 8, 11: 8, 12: 8 };
  const readString = () => {
    const length = Number(bytes.readBigUInt64LE(at));
    const text = bytes.toString('utf8', at + 8, at + 8 + length);
    at += 8 + length;
    return text;
  };
  const skip = (type) => {
    if (type === 8) readString();
    else if (type === 9) {
      const inner = bytes.readUInt32LE(at);
      const items = Number(bytes.readBigUInt64LE(at + 4));
      at += 12;
      for (let i = 0; i < items; i++) skip(inner);
    } else if (fixed[type] !== undefined) at += fixed[type];
    else throw new RangeError(`value type ${type}`);
  };
  try {
    for (let i = 0; i < count; i++) {
      const key = readString();
      const type = bytes.readUInt32LE(at);
      at += 4;
      if (type === 8) found[key] = readString();
      else if (type === 4) {
        found[key] = bytes.readUInt32LE(at);
        at += 4;
      } else skip(type);
    }
  } catch {
    // A header longer than what was read, or a value type this reader does not know: what
    // was found so far is the answer.
  }
  return found;
}

function ggufString(text) {
  const bytes = Buffer.from(text, 'utf8');
  const length = Buffer.alloc(8);
  length.writeBigUInt64LE(BigInt(bytes.length));
  return Buffer.concat([length, bytes]);
}

// The bytes of a GGUF file without tensors whose keys are `fields`: texts are written as
// strings, whole numbers as u32; `padding` bytes of zeros follow the header.
function ggufBytes(fields, padding = 0) {
  const entries = Object.entries(fields);
  const head = Buffer.alloc(24);
  head.write('GGUF', 0, 'latin1');
  head.writeUInt32LE(3, 4);
  head.writeBigUInt64LE(0n, 8);
  head.writeBigUInt64LE(BigInt(entries.length), 16);
  const parts = [head];
  for (const [key, value] of entries) {
    const type = Buffer.alloc(4);
    if (typeof value === 'string') {
      type.writeUInt32LE(8);
      parts.push(ggufString(key), type, ggufString(value));
    } else {
      type.writeUInt32LE(4);
      const number = Buffer.alloc(4);
      number.writeUInt32LE(value);
      parts.push(ggufString(key), type, number);
    }
  }
  parts.push(Buffer.alloc(padding));
  return Buffer.concat(parts);
}

module.exports = { ggufBytes, ggufMetadata, quantLabel };
