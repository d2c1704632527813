'use strict';
// The stand-in's starting state, one JSON file per family: standins/fixtures/ui-server/
// <family>.json, or the file of the same name in CORVANE_STANDIN_UI_SERVER_FIXTURES (a folder)
// when it has one, so each test can load its own data; then grown to the size that
// CORVANE_STANDIN_UI_SERVER_SCALE names (scale.cjs).
const fs = require('node:fs');
const path = require('node:path');

const { scaledByKnob } = require(path.join(__dirname, 'scale.cjs'));

const DEFAULT_FOLDER = path.join(__dirname, '..', 'fixtures', 'ui-server');

function loadFixture(standin, family) {
  const override = standin.knob('FIXTURES');
  const candidates = [override ? path.join(override, `${family}.json`) : null, path.join(DEFAULT_FOLDER, `${family}.json`)];
  for (const file of candidates) {
    if (file === null || !fs.existsSync(file)) continue;
    let parsed;
    try {
      parsed = JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (error) {
      standin.journal('exit', { code: 1, reason: `bad fixture ${file}` });
      process.stderr.write(`ui-server stand-in: the fixture ${file} is not JSON: ${error.message}\n`);
      process.exit(1);
    }
    return scaledByKnob(standin, family, parsed);
  }
  return {};
}

module.exports = { loadFixture };
