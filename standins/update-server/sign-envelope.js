'use strict';
// Makes signed update envelopes: Ed25519 over the context label's bytes followed by the
// payload's UTF-8 bytes. Used by the stand-in server and from the command line:
//   node sign-envelope.js --key <pkcs8.pem> [--key-id <id>] --context <label> --payload-file <file>
// prints the envelope JSON.
const crypto = require('node:crypto');
const fs = require('node:fs');

function makeEnvelope({ privateKeyPem, keyId, context, payload }) {
  const key = crypto.createPrivateKey(privateKeyPem);
  const message = Buffer.concat([Buffer.from(context, 'utf8'), Buffer.from(payload, 'utf8')]);
  const signature = crypto.sign(null, message, key).toString('base64');
  const envelope = { payload, signature };
  if (keyId !== undefined) envelope.keyId = keyId;
  return JSON.stringify(envelope);
}

function main(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`missing value for ${name}`);
    options[name] = value;
  }
  for (const required of ['--key', '--context', '--payload-file']) {
    if (options[required] === undefined) throw new Error(`missing ${required}`);
  }
  process.stdout.write(
    makeEnvelope({
      privateKeyPem: fs.readFileSync(options['--key'], 'utf8'),
      keyId: options['--key-id'],
      context: options['--context'],
      payload: fs.readFileSync(options['--payload-file'], 'utf8'),
    }),
  );
}

if (require.main === module) {
  try {
    main(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`sign-envelope: ${error.message}\n`);
    process.exit(2);
  }
}

module.exports = { makeEnvelope };
