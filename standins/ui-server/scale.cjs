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
//
// The other lists that grow with the owner's history and data (approvals, verification runs,
// composites, loops, sessions, templates, delegations, cards, cohorts, profiles, stored models
// and the rest) take `history` items each; where a screen reads a list nested in a record (a
// session's turns, a delegation's trace, a card's linked runs, a summary's table), the first
// record's list is grown (a run's tasks: the first run whose tasks have all settled). Lists
// whose reply is capped (a task's lifecycle events, the lab console, the SQL analysis rows)
// grow to `capped`, past their cap.
const path = require('node:path');
const { clone, isRecord, list } = require(path.join(__dirname, 'route-helpers.cjs'));

// Items per screen at each size. `traceCalls` gives ≈ 2.5 timeline entries a call;
// `studioModules` five nodes each; `assistantEntries` is for whoever seeds the assistant's
// stored conversation (it lives in the page, not here). `loops` is smaller than `history`
// because the run history asks for each loop's run status on every refresh.
const SIZES = {
  small: {
    tasks: 20,
    jobs: 20,
    evals: 20,
    catalog: 20,
    traceCalls: 20,
    studioModules: 2,
    assistantEntries: 10,
    history: 20,
    loops: 20,
    capped: 30,
  },
  large: {
    tasks: 5000,
    jobs: 5000,
    evals: 5000,
    catalog: 2000,
    traceCalls: 8000,
    studioModules: 100,
    assistantEntries: 2000,
    history: 2000,
    loops: 300,
    capped: 300,
  },
  // The largest a session is taken to: the soak's and the bench's extra-large size.
  xlarge: {
    tasks: 10000,
    jobs: 10000,
    evals: 10000,
    catalog: 10000,
    traceCalls: 20000,
    studioModules: 200,
    assistantEntries: 5000,
    history: 2000,
    loops: 300,
    capped: 300,
  },
};
// The longest lists a screen is asked to scroll and search: twice x-large's tasks, jobs and eval
// runs, everything else as x-large has it.
SIZES.widest = { ...SIZES.xlarge, tasks: 20000, jobs: 20000, evals: 20000 };

const number = (index, count) => String(index + 1).padStart(Math.max(4, String(count).length), '0');

// `items` grown to `count`: the originals, then `copy(item, tag)` of each in turn, where `tag`
// is the position's number.
function grown(items, count, copy) {
  const originals = list(items).filter(isRecord);
  if (originals.length === 0) return list(items);
  return Array.from({ length: Math.max(count, originals.length) }, (_, index) =>
    index < originals.length ? originals[index] : copy(clone(originals[index % originals.length]), number(index, count)),
  );
}

const withSuffix = (text, tag) => (typeof text === 'string' ? `${text}-${tag}` : text);
const withNumber = (text, tag) => (typeof text === 'string' ? `${text} #${tag}` : text);
// "web-shell/fix.json" → "web-shell/fix-0005.json"; the extension stays.
const pathWithSuffix = (text, tag) => (typeof text === 'string' ? text.replace(/(\.[A-Za-z0-9]+)?$/, (ext) => `-${tag}${ext}`) : text);
// A digest made unique by its first eight hex digits.
const digestWith = (text, tag) => (typeof text === 'string' ? Number(tag).toString(16).padStart(8, '0') + text.slice(8) : text);

function tasks(fixture, size) {
  return {
    ...fixture,
    tasks: grown(fixture.tasks, size.tasks, (task, tag) => ({
      ...task,
      _filepath: pathWithSuffix(task._filepath, tag),
      id: withSuffix(task.id, tag),
      title: withNumber(task.title, tag),
    })),
  };
}

function jobs(fixture, size) {
  return { ...fixture, jobs: grown(fixture.jobs, size.jobs, (job, tag) => ({ ...job, jobId: withSuffix(job.jobId, tag) })) };
}

function experiments(fixture, size) {
  return {
    ...fixture,
    evals: grown(fixture.evals, size.evals, (run, tag) => ({ ...run, id: withSuffix(run.id, tag), name: withNumber(run.name, tag) })),
    ...(isRecord(fixture.board) ? { board: boardOf(fixture.board, size) } : {}),
  };
}

function modelCatalog(fixture, size) {
  const count = size.catalog;
  const library = isRecord(fixture.library) ? fixture.library : null;
  return {
    ...fixture,
    models: grown(fixture.models, count, (model, tag) => ({
      ...model,
      id: withSuffix(model.id, tag),
      model: withSuffix(model.model, tag),
      displayName: withNumber(model.displayName, tag),
    })),
    files: grown(fixture.files, count, (file, tag) => ({
      ...file,
      fileName: pathWithSuffix(file.fileName, tag),
      sha256: digestWith(file.sha256, tag),
    })),
    ...(library
      ? {
          library: {
            ...library,
            models: grown(library.models, count, (model, tag) => ({
              ...model,
              fileName: pathWithSuffix(model.fileName, tag),
              sha256: digestWith(model.sha256, tag),
            })),
          },
        }
      : {}),
    retired: grown(fixture.retired, size.history, (model, tag) => ({
      ...model,
      id: withSuffix(model.id, tag),
      artifactPath: pathWithSuffix(model.artifactPath, tag),
    })),
  };
}

const DAY_SECONDS = 24 * 60 * 60;

function live(fixture, size) {
  const calls = size.traceCalls;
  return {
    ...fixture,
    cycleSeconds: 2 * DAY_SECONDS,
    jobs: list(fixture.jobs).map((job) =>
      isRecord(job)
        ? {
            ...job,
            startAfterSeconds: -1,
            durationSeconds: DAY_SECONDS,
            secondsPerCall: 1e-6,
            plannedCalls: calls,
            maxToolCalls: calls,
            limitSeconds: 2 * DAY_SECONDS,
          }
        : job,
    ),
    delegations: firstGrownIn(
      grown(fixture.delegations, size.history, (entry, tag) => ({ ...entry, jobId: withSuffix(entry.jobId, tag) })),
      'steps',
      size.history,
      (step, tag) => ({ ...step, text: withNumber(step.text, tag) }),
    ),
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
      nodes.push({
        ...rest,
        id: idOf(node.id),
        layout: { x: 48 + COLUMN_PX * ((m % MODULES_PER_ROW) * width + j), y: 48 + ROW_PX * Math.floor(m / MODULES_PER_ROW) },
      });
    });
    for (const { from, to } of seed.graph.edges)
      edges.push(edge({ node: idOf(from.node), port: from.port }, { node: idOf(to.node), port: to.port }));
    // Each module after the first also takes the previous module's hub outputs (the node
    // its entry feeds, the seed's agent) into the same inputs, so the graph stays one valid,
    // acyclic whole with about 1.2 edges a node.
    if (m > 0) {
      const previous = (id) => `${id}-${number(m - 1, modules)}`;
      for (const { from, to } of hubEdges)
        edges.push(edge({ node: previous(from.node), port: from.port }, { node: idOf(to.node), port: to.port }));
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

// `record[key]` grown to `count` (a record that is not there stays as it is).
const grownIn = (record, key, count, copy) => (isRecord(record) ? { ...record, [key]: grown(record[key], count, copy) } : record);
// The first record of `items` with its `key` list grown.
const firstGrownIn = (items, key, count, copy) => list(items).map((item, index) => (index === 0 ? grownIn(item, key, count, copy) : item));
// Table rows (lists of cells) grown: a copy's first cell carries its number.
function grownRows(rows, count) {
  const originals = list(rows).filter(Array.isArray);
  if (originals.length === 0) return list(rows);
  return Array.from({ length: Math.max(count, originals.length) }, (_, index) => {
    if (index < originals.length) return originals[index];
    const [first, ...rest] = clone(originals[index % originals.length]);
    return [withNumber(String(first), number(index, count)), ...rest];
  });
}

// The copies are of the approvals that wait from the start; the fixture's late one still
// comes as the fixture has it.
function approvals(fixture, size) {
  const originals = list(fixture.approvals).filter(isRecord);
  const waiting = originals.filter((approval) => approval.appearAfterMs === undefined);
  if (waiting.length === 0) return fixture;
  const copies = Array.from({ length: Math.max(0, size.history - originals.length) }, (_, k) => {
    const approval = clone(waiting[k % waiting.length]);
    return { ...approval, id: withSuffix(approval.id, number(originals.length + k, size.history)) };
  });
  return { ...fixture, approvals: [...originals, ...copies] };
}

function verifications(fixture, size) {
  return grownIn(fixture, 'runs', size.history, (run, tag) => ({
    ...run,
    id: withSuffix(run.id, tag),
    command: withNumber(run.command, tag),
  }));
}

function supervisor(fixture, size) {
  return {
    ...fixture,
    snapshot: grownIn(fixture.snapshot, 'waiting', size.history, (task, tag) => ({ ...task, taskId: withSuffix(task.taskId, tag) })),
  };
}

// A composite's copy goes through its original's statuses, but its steps are not put into the
// supervisor's snapshot: the copies are history, not work under way.
function composites(fixture, size) {
  const withoutSteps = (stage) =>
    isRecord(stage) ? Object.fromEntries(Object.entries(stage).filter(([key]) => !['active', 'waiting', 'queued'].includes(key))) : stage;
  return grownIn(fixture, 'composites', size.history, (composite, tag) => ({
    ...composite,
    id: withSuffix(composite.id, tag),
    title: withNumber(composite.title, tag),
    ...(Array.isArray(composite.timeline) ? { timeline: composite.timeline.map(withoutSteps) } : {}),
  }));
}

// The tasks of the first run whose tasks have all settled (none waits to change status) and
// the loops grow; each task's lifecycle events grow past the reply's cap of 200 (a copy is
// another event of the same task).
function runs(fixture, size) {
  const lifecycle = list(fixture.lifecycle).filter(isRecord);
  const tasks = new Set(lifecycle.map((event) => `${event.runId}\u0000${event.taskId}`)).size;
  const settled = (run) =>
    isRecord(run) && list(run.tasks).length > 0 && list(run.tasks).every((task) => isRecord(task) && task.finishAfterMs === undefined);
  const grownRun = list(fixture.runs).findIndex(settled);
  return {
    ...fixture,
    runs: list(fixture.runs).map((run, index) =>
      index === grownRun
        ? grownIn(run, 'tasks', size.history, (task, tag) => ({
            ...task,
            taskId: withSuffix(task.taskId, tag),
            title: withNumber(task.title, tag),
          }))
        : run,
    ),
    loops: grown(fixture.loops, size.loops, (loop, tag) => ({ ...loop, id: withSuffix(loop.id, tag), title: withNumber(loop.title, tag) })),
    lifecycle: grown(lifecycle, size.capped * tasks, (event, tag) => ({ ...event, eventId: withSuffix(event.eventId, tag) })),
  };
}

function system(fixture, size) {
  const sessions = grown(fixture.sessions, size.history, (session, tag) => ({
    ...session,
    id: withSuffix(session.id, tag),
    summary: withNumber(session.summary, tag),
  }));
  return {
    ...fixture,
    sessions: firstGrownIn(sessions, 'turns', size.history, (turn, tag) => ({
      ...turn,
      id: withSuffix(turn.id, tag),
      content: withNumber(turn.content, tag),
    })),
  };
}

function jobTemplates(fixture, size) {
  return grownIn(fixture, 'templates', size.history, (template, tag) => ({
    ...template,
    templateId: withSuffix(template.templateId, tag),
    label: withNumber(template.label, tag),
  }));
}

function boardOf(board, size) {
  if (!isRecord(board)) return board;
  const rows = (row, tag) => ({ ...row, model: withSuffix(row.model, tag), accountId: withSuffix(row.accountId, tag) });
  return {
    ...board,
    groups: firstGrownIn(board.groups, 'rows', size.history, rows),
    accounts: grown(board.accounts, size.history, (account, tag) => ({ ...account, accountId: withSuffix(account.accountId, tag) })),
  };
}

function evidence(fixture, size) {
  const cards = grown(fixture.cards, size.history, (card, tag) => ({ ...card, id: withSuffix(card.id, tag) }));
  const summaries = isRecord(fixture.summaries) ? fixture.summaries : null;
  const reports = summaries && isRecord(summaries.reports) ? summaries.reports : null;
  const firstReport = reports
    ? Object.keys(reports).find((key) => isRecord(reports[key]) && list(reports[key].tables).some(isRecord))
    : undefined;
  return {
    ...fixture,
    cards: firstGrownIn(cards, 'linkedRuns', size.history, (run, tag) => ({ ...run, runId: withSuffix(run.runId, tag) })),
    ...(firstReport === undefined
      ? {}
      : {
          summaries: {
            ...summaries,
            reports: {
              ...reports,
              [firstReport]: {
                ...reports[firstReport],
                tables: list(reports[firstReport].tables).map((table, index) =>
                  index === 0 && isRecord(table) ? { ...table, rows: grownRows(table.rows, size.history) } : table,
                ),
              },
            },
          },
        }),
  };
}

function cohorts(fixture, size) {
  const schedule = isRecord(fixture.schedule) ? fixture.schedule : null;
  return {
    ...fixture,
    cohorts: grown(fixture.cohorts, size.history, (cohort, tag) => ({ ...cohort, cohortId: withSuffix(cohort.cohortId, tag) })),
    ...(schedule
      ? {
          schedule: {
            ...schedule,
            jobs: grown(schedule.jobs, size.history, (job, tag) => ({ ...job, id: withSuffix(job.id, tag) })),
            promotions: grown(schedule.promotions, size.history, (promotion, tag) => ({
              ...promotion,
              promotionId: withSuffix(promotion.promotionId, tag),
            })),
          },
        }
      : {}),
  };
}

// More cases make more paired results and more item records, past the queries' 200-row cap.
function analysis(fixture, size) {
  return Number.isInteger(fixture.caseCount) ? { ...fixture, caseCount: Math.max(fixture.caseCount, size.capped) } : fixture;
}

function modelRuntime(fixture, size) {
  return {
    ...fixture,
    models: grown(fixture.models, size.history, (profile, tag) => ({
      ...profile,
      entry: isRecord(profile.entry)
        ? { ...profile.entry, id: withSuffix(profile.entry.id, tag), displayName: withNumber(profile.entry.displayName, tag) }
        : profile.entry,
    })),
    quantMatrix: grown(fixture.quantMatrix, size.history, (artifact, tag) => ({
      ...artifact,
      path: pathWithSuffix(artifact.path, tag),
      model: withSuffix(artifact.model, tag),
    })),
  };
}

// A provider's discovered models: the first connection's and those its provider offers.
function connections(fixture, size) {
  const first = list(fixture.connections).find(isRecord);
  const copy = (model, tag) => ({
    ...model,
    id: withSuffix(model.id, tag),
    ...(typeof model.displayName === 'string' ? { displayName: withNumber(model.displayName, tag) } : {}),
  });
  const provider = first?.providerId;
  const discoverable = isRecord(fixture.discoverable) ? fixture.discoverable : null;
  return {
    ...fixture,
    connections: firstGrownIn(fixture.connections, 'models', size.history, copy),
    ...(discoverable && typeof provider === 'string' && Object.hasOwn(discoverable, provider)
      ? { discoverable: { ...discoverable, [provider]: grown(discoverable[provider], size.history, copy) } }
      : {}),
  };
}

function laboratory(fixture, size) {
  const lab = isRecord(fixture.lab) ? fixture.lab : null;
  if (!lab || !isRecord(lab.scheduler)) return fixture;
  return {
    ...fixture,
    lab: {
      ...lab,
      scheduler: grownIn(lab.scheduler, 'console', size.capped, (entry, tag) => ({
        ...entry,
        id: withSuffix(entry.id, tag),
        message: withNumber(entry.message, tag),
      })),
    },
  };
}

function storage(fixture, size) {
  return {
    ...fixture,
    models: grown(fixture.models, size.history, (model, tag) => ({
      ...model,
      id: withSuffix(model.id, tag),
      fileName: pathWithSuffix(model.fileName, tag),
      copies: list(model.copies).map((copy) => (isRecord(copy) ? { ...copy, path: pathWithSuffix(copy.path, tag) } : copy)),
    })),
    unreferenced: grown(fixture.unreferenced, size.history, (item, tag) => ({ ...item, path: pathWithSuffix(item.path, tag) })),
  };
}

// The first seeded run's steps, and each revision's results in the first comparison.
function studioRuns(fixture, size) {
  const runs = list(fixture.runs).map((seed, index) =>
    index === 0 ? grownIn(seed, 'steps', size.history, (step, tag) => ({ ...step, nodeId: withSuffix(step.nodeId, tag) })) : seed,
  );
  const comparisons = list(fixture.comparisons).map((comparison, index) =>
    index === 0 && isRecord(comparison)
      ? {
          ...comparison,
          revisions: list(comparison.revisions).map((revision) =>
            grownIn(revision, 'results', size.history, (result, tag) => ({ ...result, taskId: withSuffix(result.taskId, tag) })),
          ),
        }
      : comparison,
  );
  return { ...fixture, runs, comparisons };
}

const SCALERS = {
  tasks,
  jobs,
  experiments,
  'model-catalog': modelCatalog,
  live,
  studio,
  approvals,
  verifications,
  supervisor,
  composites,
  runs,
  system,
  'job-templates': jobTemplates,
  'experiment-evidence': evidence,
  'experiment-cohorts': cohorts,
  'experiment-analysis': analysis,
  'model-runtime': modelRuntime,
  connections,
  'model-laboratory': laboratory,
  'settings-storage': storage,
  'studio-runs': studioRuns,
};

// The size a knob value names, or an error text.
function sizeNamed(value) {
  if (value === undefined || value === null) return { size: null };
  if (Object.hasOwn(SIZES, value)) return { size: SIZES[value] };
  const names = Object.keys(SIZES);
  return { error: `CORVANE_STANDIN_UI_SERVER_SCALE is "${value}"; it takes ${names.slice(0, -1).join(', ')} or ${names.at(-1)}` };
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
