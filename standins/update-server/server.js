'use strict';
// Stand-in for the maker's update and download server: HTTPS on 127.0.0.1, answers
// scripted per request target, every request journaled.
//
// Environment:
//   UPDATE_SERVER_CERT, UPDATE_SERVER_KEY  PEM certificate chain and key
//   UPDATE_SERVER_SCRIPT   JSON file read afresh for every request:
//                          {"routes": {"<path?query>": <answer>}, "fallback": <answer>}
//   UPDATE_SERVER_JOURNAL  file that receives one JSON line per request
//   UPDATE_SERVER_PORT     port to bind (default: any free port)
//   CORVANE_PARENT_PID     the server ends once this process is gone
// Prints "listening <port>" on standard output once ready.
//
// An answer: status (200), headers {name: value}, one body source (body text,
// bodyBase64, bodyFile, bodyPattern {size}, envelope {keyFile, keyId, context,
// payload}), contentLength ("auto" = the body's length, "omit" = none, else sent as
// written), cutAfter (bytes, then the connection is dropped), chunkSize, delayMs
// (pause before each chunk), headDelayMs (pause before the status line).
const fs = require('node:fs');
const tls = require('node:tls');
const { makeEnvelope } = require('./sign-envelope.js');

const REASONS = {
  200: 'OK',
  301: 'Moved Permanently',
  302: 'Found',
  307: 'Temporary Redirect',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'Not Found',
  500: 'Internal Server Error',
};

function readScript() {
  try {
    return JSON.parse(fs.readFileSync(process.env.UPDATE_SERVER_SCRIPT, 'utf8'));
  } catch (error) {
    return { routes: {}, fallback: { status: 500, body: `stand-in script unreadable: ${error.message}` } };
  }
}

function journal(entry) {
  if (process.env.UPDATE_SERVER_JOURNAL) {
    fs.appendFileSync(process.env.UPDATE_SERVER_JOURNAL, JSON.stringify(entry) + '\n');
  }
}

// Deterministic bytes, so tests can compute the digest themselves.
function patternByte(index) {
  return (index * 131 + (index >> 8) * 7 + 3) & 0xff;
}

function bodySource(answer) {
  if (answer.envelope) {
    const e = answer.envelope;
    return {
      buffer: Buffer.from(
        makeEnvelope({ privateKeyPem: fs.readFileSync(e.keyFile, 'utf8'), keyId: e.keyId, context: e.context, payload: e.payload }),
        'utf8',
      ),
    };
  }
  if (answer.bodyBase64 !== undefined) return { buffer: Buffer.from(answer.bodyBase64, 'base64') };
  if (answer.bodyFile !== undefined) return { file: answer.bodyFile, size: fs.statSync(answer.bodyFile).size };
  if (answer.bodyPattern !== undefined) {
    const buffer = Buffer.alloc(answer.bodyPattern.size);
    for (let i = 0; i < buffer.length; i += 1) buffer[i] = patternByte(i);
    return { buffer };
  }
  return { buffer: Buffer.from(answer.body ?? '', 'utf8') };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function writeChunk(socket, chunk) {
  return new Promise((resolve) => {
    if (socket.write(chunk)) resolve();
    else socket.once('drain', resolve);
  });
}

async function* chunks(source, chunkSize) {
  if (source.buffer) {
    for (let offset = 0; offset < source.buffer.length; offset += chunkSize) {
      yield source.buffer.subarray(offset, offset + chunkSize);
    }
    return;
  }
  const handle = await fs.promises.open(source.file, 'r');
  try {
    while (true) {
      const buffer = Buffer.allocUnsafe(chunkSize);
      const { bytesRead } = await handle.read(buffer, 0, chunkSize, null);
      if (bytesRead === 0) break;
      yield buffer.subarray(0, bytesRead);
    }
  } finally {
    await handle.close();
  }
}

async function answer(socket, target) {
  const script = readScript();
  const reply = (script.routes ?? {})[target] ?? script.fallback ?? { status: 404, body: 'not found' };
  const status = reply.status ?? 200;
  const source = bodySource(reply);
  const length = source.buffer ? source.buffer.length : source.size;
  let head = `HTTP/1.1 ${status} ${REASONS[status] ?? 'Answer'}\r\n`;
  for (const [name, value] of Object.entries(reply.headers ?? {})) head += `${name}: ${value}\r\n`;
  const contentLength = reply.contentLength ?? 'auto';
  if (contentLength === 'auto') head += `Content-Length: ${length}\r\n`;
  else if (contentLength !== 'omit') head += `Content-Length: ${contentLength}\r\n`;
  head += 'Connection: close\r\n\r\n';
  if (reply.headDelayMs) await sleep(reply.headDelayMs);
  if (socket.destroyed) return;
  await writeChunk(socket, head);

  const chunkSize = reply.chunkSize ?? 65536;
  let sent = 0;
  for await (const chunk of chunks(source, chunkSize)) {
    if (reply.delayMs) await sleep(reply.delayMs);
    if (socket.destroyed) return;
    if (reply.cutAfter !== undefined && sent + chunk.length > reply.cutAfter) {
      await writeChunk(socket, chunk.subarray(0, reply.cutAfter - sent));
      socket.destroy();
      return;
    }
    await writeChunk(socket, chunk);
    sent += chunk.length;
  }
  socket.end();
}

function main() {
  const server = tls.createServer({
    cert: fs.readFileSync(process.env.UPDATE_SERVER_CERT),
    key: fs.readFileSync(process.env.UPDATE_SERVER_KEY),
  });
  server.on('secureConnection', (socket) => {
    let received = Buffer.alloc(0);
    socket.on('error', () => {});
    const onData = (data) => {
      received = Buffer.concat([received, data]);
      const end = received.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.off('data', onData);
      const lines = received.subarray(0, end).toString('latin1').split('\r\n');
      const [method, target] = lines[0].split(' ');
      const headers = {};
      for (const line of lines.slice(1)) {
        const colon = line.indexOf(':');
        if (colon > 0) headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      journal({ method, target, headers });
      answer(socket, target).catch(() => socket.destroy());
    };
    socket.on('data', onData);
  });
  server.on('tlsClientError', () => {});
  server.listen(Number(process.env.UPDATE_SERVER_PORT ?? 0), '127.0.0.1', () => {
    process.stdout.write(`listening ${server.address().port}\n`);
  });

  const parent = Number(process.env.CORVANE_PARENT_PID);
  if (parent > 0) {
    setInterval(() => {
      try {
        process.kill(parent, 0);
      } catch {
        process.exit(0);
      }
    }, 500).unref();
  }
}

main();
