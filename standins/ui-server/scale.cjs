'use strict';
// Scaled fixtures: the families whose screens hold long lists, grown from their own fixture
// to a named size, so a bench or a test sees real amounts of data in the same reply shapes.
// A list keeps its fixture's items first, in order, and goes on with copies of them in turn;
// a copy is the item with its identity made unique by its position (a 1-based, zero-padded
// number: "#0005" in names, "-0005" in ids and paths), so the last item of a 5,000-item list
// is "… #5000" and nothing else matches that text. Everything else in a copy (states, nested
// records, references) stays as the fixture has it.
//
// The live trace is grown by its jobs' length instead: each job has run for a second when
// the stand-in's clock starts (at its first feed read) and runs on for a day, its calls all
// made by then, so the followed job's trace has the size's number of calls (two events each,
// and a model text every second call) and holds it.
// The Studio gets a workflow of the size's node count first in its list (so it opens first):
// the fixture's first workflow repeated as modules laid out in a grid, each module also
// feeding the next, about 1.2 edges a node.
const path = require('node:path');
const { clone, isRecord, list } = require(path.join(__dirname, 'route-helpers.cjs'));

// Items per screen at each size. `traceCalls` gives ≈ 2.5 timeline entries a call;
// `studioModules` five nodes each; `assistantEntries` is for whoever seeds the assistant's
// stored conversation (it lives in the page, not here).
const SIZES = {
  small: { tasks: 20, jobs: 20, evals: 20, catalog: 20, traceCalls: 20, studioModules: 2, assistantEntries: 10 },
  large: { tasks: 5000, jobs: 5000, evals: 5000, catalog: 2000, traceCalls: 8000, studioModules: 100, assistantEntries: 2000 },
};

const number = (index, count) => String(index + 1).padStart(Math.max(4, String(count).length), '0');

// `items` grown to `count`: the originals, then `copy(item, tag)` of each in turn, where `tag`
// is the position's number.
function grown(items, count, copy) {
  const originals = list(items).filter(isRecord);
  if (originals.length === 0) return list(items);
  return Array.from({ length: Math.max(count, originals.length) }, (_, index) =>
    index < originals.length ? originals[index] : copy(clone(originals[index % originals.length]), number(index, count)));
}

const withSuffix = (text, tag) => (typeof text === 'string' ? `${text}-${tag}` : text);
const withNumber = (text, tag) => (typeof text === 'string' ? `${text} #${tag}` : text);
// "web-shell/fix.json" → "web-shell/fix-0005.json"; the extension stays.
const pathWithSuffix = (text, tag) => (typeof text === 'string' ? text.replace(/(\.[A-Za-z0-9]+)?$/, (ext) => `-${tag}${ext}`) : text);
// A digest made unique by its first eight hex digits.
const digestWith = (text, tag) => (typeof text === 'string' ? Number(tag).toString(16).padStart(8, '0') + text.slice(8) : text);

function tasks(fixture, size) {
  return { ...fixture, tasks: grown(fixture.tasks, size.tasks, (task, tag) =>
    ({ ...task, _filepath: pathWithSuffix(task._filepath, tag), id: withSuffix(task.id, tag), title: withNumber(task.title, tag) })) };
}

function jobs(fixture, size) {
  return { ...fixture, jobs: grown(fixture.jobs, size.jobs, (job, tag) => ({ ...job, jobId: withSuffix(job.jobId, tag) })) };
}

function experiments(fixture, size) {
  return { ...fixture, evals: grown(fixture.evals, size.evals, (run, tag) => ({ ...run, id: withSuffix(run.id, tag), name: withNumber(run.name, tag) })) };
}

function modelCatalog(fixture, size) {
  const count = size.catalog;
  const library = isRecord(fixture.library) ? fixture.library : null;
  return {
    ...fixture,
    models: grown(fixture.models, count, (model, tag) => ({
      ...model, id: withSuffix(model.id, tag), model: withSuffix(model.model, tag), displayName: withNumber(model.displayName, tag),
    })),
    files: grown(fixture.files, count, (file, tag) => ({ ...file, fileName: pathWithSuffix(file.fileName, tag), sha256: digestWith(file.sha256, tag) })),
    ...(library ? { library: { ...library, models: grown(library.models, count, (model, tag) =>
      ({ ...model, fileName: pathWithSuffix(model.fileName, tag), sha256: digestWith(model.sha256, tag) })) } } : {}),
  };
}

const DAY_SECONDS = 24 * 60 * 60;

function live(fixture, size) {
  const calls = size.traceCalls;
  return {
    ...fixture,
    cycleSeconds: 2 * DAY_SECONDS,
    jobs: list(fixture.jobs).map((job) => (isRecord(job)
      ? { ...job, startAfterSeconds: -1, durationSeconds: DAY_SECONDS, secondsPerCall: 1e-6, plannedCalls: calls, maxToolCalls: calls, limitSeconds: 2 * DAY_SECONDS }
      : job)),
  };
}

// The Studio's columns of modules and their spacing, as the canvas lays nodes out.
const MODULES_PER_ROW = 4;
const COLUMN_PX = 280;
const ROW_PX = 132;

function studioWorkflow(seed, modules) {
  const nodes = [];
  const edges = [];
  const edge = (from, to) => ({ id: `e-${from.node}.${from.port}--${to.node}.${to.port}`, from, to });
  const width = seed.graph.nodes.length;
  const fed = new Set(seed.graph.edges.map((e) => e.to.node));
  const hubs = new Set(seed.graph.edges.filter((e) => !fed.has(e.from.node)).map((e) => e.to.node));
  const hubEdges = seed.graph.edges.filter((e) => hubs.has(e.from.node));
  for (let m = 0; m < modules; m++) {
    const tag = number(m, modules);
    const idOf = (id) => `${id}-${tag}`;
    seed.graph.nodes.forEach((node, j) => {
      // Laid out flat on a grid: a copy leaves its seed's container and position behind.
      const { parentId, layout, ...rest } = clone(node);
      nodes.push({ ...rest, id: idOf(node.id), layout: { x: 48 + COLUMN_PX * ((m % MODULES_PER_ROW) * width + j), y: 48 + ROW_PX * Math.floor(m / MODULES_PER_ROW) } });
    });
    for (const { from, to } of seed.graph.edges) edges.push(edge({ node: idOf(from.node), port: from.port }, { node: idOf(to.node), port: to.port }));
    // Each module after the first also takes the previous module's hub outputs (the node
    // its entry feeds, the seed's agent) into the same inputs, so the graph stays one valid,
    // acyclic whole with about 1.2 edges a node.
    if (m > 0) {
      const previous = (id) => `${id}-${number(m - 1, modules)}`;
      for (const { from, to } of hubEdges) edges.push(edge({ node: previous(from.node), port: from.port }, { node: idOf(to.node), port: to.port }));
    }
  }
  return { id: 'wf-scaled', name: `Scaled workflow (${nodes.length} nodes)`, graph: { nodes, edges } };
}

function studio(fixture, size) {
  const workflows = list(fixture.workflows);
  const seed = workflows.find((workflow) => isRecord(workflow) && isRecord(workflow.graph) && list(workflow.graph.nodes).length > 0);
  if (!seed) return fixture;
  return { ...fixture, workflows: [studioWorkflow(seed, size.studioModules), ...workflows] };
}

const SCALERS = { tasks, jobs, experiments, 'model-catalog': modelCatalog, live, studio };

// The size a knob value names, or an error text.
function sizeNamed(value) {
  if (value === undefined || value === null) return { size: null };
  if (Object.hasOwn(SIZES, value)) return { size: SIZES[value] };
  return { error: `CORVANE_STANDIN_UI_SERVER_SCALE is "${value}"; it takes ${Object.keys(SIZES).join(' or ')}` };
}

// The family's fixture at `size` (null: as it is).
function scaledFixture(family, fixture, size) {
  const scale = SCALERS[family];
  return size && scale && isRecord(fixture) ? scale(fixture, size) : fixture;
}

// The family's fixture at the size the stand-in's SCALE knob names; a value that names no
// size ends the stand-in before it listens, as a bad fixture does.
function scaledByKnob(standin, family, fixture) {
  const { size, error } = sizeNamed(standin.knob('SCALE'));
  if (error) {
    standin.journal('exit', { code: 1, reason: error });
    process.stderr.write(`ui-server stand-in: ${error}\n`);
    process.exit(1);
  }
  return scaledFixture(family, fixture, size);
}

module.exports = { SIZES, scaledByKnob, scaledFixture, sizeNamed };
