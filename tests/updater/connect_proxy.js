'use strict';
// A plain HTTP proxy on 127.0.0.1 that only tunnels (CONNECT), as a corporate proxy in
// front of the update server would. Its own answers carry header blocks of their own,
// which a client must not take for the server's: "200 Connection established" with a
// header, and "502 Bad Gateway" when the destination cannot be reached.
//
// Environment:
//   PROXY_JOURNAL       file that receives one JSON line per CONNECT: {"target"}
//   CORVANE_PARENT_PID  the proxy ends once this process is gone
// Prints "listening <port>" on standard output once ready.
const fs = require('node:fs');
const net = require('node:net');

const server = net.createServer((client) => {
  let received = Buffer.alloc(0);
  client.on('error', () => {});
  const onData = (data) => {
    received = Buffer.concat([received, data]);
    const end = received.indexOf('\r\n\r\n');
    if (end < 0) return;
    client.off('data', onData);
    const [method, target] = received.subarray(0, end).toString('latin1').split('\r\n')[0].split(' ');
    if (process.env.PROXY_JOURNAL) fs.appendFileSync(process.env.PROXY_JOURNAL, JSON.stringify({ method, target }) + '\n');
    if (method !== 'CONNECT') {
      client.end('HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const colon = target.lastIndexOf(':');
    let connected = false;
    const upstream = net.connect(Number(target.slice(colon + 1)), target.slice(0, colon), () => {
      connected = true;
      client.write('HTTP/1.1 200 Connection established\r\nProxy-Agent: corvane-test-proxy\r\n\r\n');
      const rest = received.subarray(end + 4);
      if (rest.length > 0) upstream.write(rest);
      client.pipe(upstream);
      upstream.pipe(client);
    });
    upstream.on('error', () => {
      if (connected) client.destroy();
      else client.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
    });
    client.on('close', () => upstream.destroy());
  };
  client.on('data', onData);
});

server.listen(0, '127.0.0.1', () => process.stdout.write(`listening ${server.address().port}\n`));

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
