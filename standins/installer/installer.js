#!/usr/bin/env node
'use strict';
// Stand-in installer (and relaunched program): appends what it was started with to the
// JSON-lines journal named by CORVANE_INSTALLER_JOURNAL, then ends with
// CORVANE_INSTALLER_EXIT_CODE (default 0).
const crypto = require('node:crypto');
const fs = require('node:fs');

const SECRET = /TOKEN|SECRET|PASSWORD|KEY/i;
const environment = {};
for (const [name, value] of Object.entries(process.env)) {
  environment[name] = SECRET.test(name) ? `sha256:${crypto.createHash('sha256').update(value).digest('hex')}` : value;
}

const entry = {
  program: process.argv[1],
  args: process.argv.slice(2),
  cwd: process.cwd(),
  pid: process.pid,
  env: environment,
};
if (process.env.CORVANE_INSTALLER_JOURNAL) {
  fs.appendFileSync(process.env.CORVANE_INSTALLER_JOURNAL, JSON.stringify(entry) + '\n');
}
process.exit(Number(process.env.CORVANE_INSTALLER_EXIT_CODE ?? 0));
