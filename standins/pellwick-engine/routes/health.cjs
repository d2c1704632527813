'use strict';
// GET /health: what the shell's discovery and restart probes read.
const path = require('node:path');
const { sleep } = require(path.join(__dirname, '..', '..', 'lib', 'standin.cjs'));

module.exports = ({ standin, version }) => [
  {
    method: 'GET',
    path: '/health',
    async answer() {
      if (standin.mode === 'slow-health') await sleep(standin.delayMs);
      return { json: { healthy: true, version, protocol: 1 } };
    },
  },
];
