'use strict';
// Experiment SQL analysis: the catalogue queries over an in-memory table of item records,
// filtered by the query parameters (a blank parameter is no filter), so a filter changes the
// numbers, and the item drill-down behind a chart element.
//
//   GET /api/v1/experiments/analysis/{queryId}?limit=&{filters}
//     {queryId, version, filters, denominator, exclusions, taxonomyVersion, rows}; an unknown
//     query is 404. item_drilldown also takes outcome and failureClass.
//
// Fixture (experiment-analysis.json): seed, suiteId, cohortId, experimentId, dataset {datasetId,
// version, hash}, taxonomyVersion, taskClasses, caseCount, repetitions, arms [{armId,
// modelIdentityHash, profileId, promptHash, quality, speedMs, costUsd}], evaluator {id,
// version}, verifier {id, hash}, evidenceClasses, failureClasses. The items are drawn from
// these with a seeded generator, so every start serves the same table.
const crypto = require('node:crypto');
const path = require('node:path');
const { decodedSegment } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

function generator(seed) {
  let state = Number(seed) >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 0x100000000;
  };
}

const round = (value, places = 4) => Number(value.toFixed(places));
const median = (values) => {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : round((sorted[middle - 1] + sorted[middle]) / 2, 1);
};
const p95 = (values) =>
  values.length === 0 ? null : [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(values.length * 0.95) - 1)];

// Filter parameter → item field.
const FILTER_FIELDS = {
  suiteId: 'suite_id',
  cohortId: 'cohort_id',
  armId: 'arm_id',
  evidenceClass: 'evidence_class',
  taskClass: 'task_class',
  pairId: 'pair_id',
  caseId: 'case_id',
  factorId: 'factor_id',
  datasetId: 'dataset_id',
  datasetVersion: 'dataset_version',
  datasetHash: 'dataset_hash',
  experimentId: 'experiment_id',
  runId: 'run_id',
  modelIdentityHash: 'model_identity_hash',
  profileId: 'profile_id',
  promptHash: 'prompt_hash',
  evaluatorId: 'evaluator_id',
  evaluatorVersion: 'evaluator_version',
  verifierId: 'verifier_id',
  verifierHash: 'verifier_hash',
  outcome: 'outcome',
  failureClass: 'failure_class',
};

const VERSIONS = {
  cohort_scorecard: 2,
  outcome_counts: 3,
  failure_pareto: 2,
  latency_by_case: 2,
  version_trends: 4,
  quality_efficiency: 1,
  completeness_audit: 2,
  matched_arm_cases: 1,
  item_drilldown: 1,
};

module.exports = function experimentAnalysisRoutes({ fixture }) {
  const random = generator(fixture.seed ?? 1);
  const arms = Array.isArray(fixture.arms) ? fixture.arms : [];
  const dataset = fixture.dataset ?? { datasetId: 'dataset', version: 'v1', hash: 'h' };
  const taskClasses = Array.isArray(fixture.taskClasses) && fixture.taskClasses.length > 0 ? fixture.taskClasses : ['general'];
  const failureClasses =
    Array.isArray(fixture.failureClasses) && fixture.failureClasses.length > 0 ? fixture.failureClasses : ['wrong_result'];
  const evidenceClasses =
    Array.isArray(fixture.evidenceClasses) && fixture.evidenceClasses.length > 0 ? fixture.evidenceClasses : ['diagnostic'];
  const caseCount = Number.isInteger(fixture.caseCount) ? fixture.caseCount : 12;
  const repetitions = Number.isInteger(fixture.repetitions) ? fixture.repetitions : 1;
  const items = [];
  const runs = [];
  let recordId = 0;
  for (const arm of arms) {
    for (let repetition = 1; repetition <= repetitions; repetition += 1) {
      const runId = `run-${arm.armId}-${repetition}`;
      const evidenceClass = evidenceClasses[(repetition - 1) % evidenceClasses.length];
      // The last repetition of the last arm stops early, so the audit has an incomplete run.
      const stopAt = arm === arms.at(-1) && repetition === repetitions ? caseCount - 3 : caseCount;
      runs.push({
        run_id: runId,
        arm_id: arm.armId,
        expected: caseCount,
        acceptance: stopAt === caseCount ? 1 : 0,
        evidence_class: evidenceClass,
      });
      for (let index = 0; index < stopAt; index += 1) {
        const caseId = `case-${String(index + 1).padStart(3, '0')}`;
        const taskClass = taskClasses[index % taskClasses.length];
        const difficulty = (index % taskClasses.length) * 0.06;
        const pass = random() < (arm.quality ?? 0.7) - difficulty;
        const compiled = pass || random() < 0.6;
        const failure = pass
          ? null
          : compiled
            ? failureClasses[0]
            : (failureClasses[1 + Math.floor(random() * (failureClasses.length - 1))] ?? failureClasses[0]);
        const candidateMs = Math.round((arm.speedMs ?? 100) * (1 + difficulty * 4) * (0.8 + random() * 0.4));
        recordId += 1;
        items.push({
          record_id: recordId,
          case_id: caseId,
          run_id: runId,
          outcome: pass ? 'pass' : failure,
          failure_class: failure,
          content_hash: crypto.createHash('sha256').update(`${runId}/${caseId}`).digest('hex'),
          suite_id: fixture.suiteId ?? 'text-to-sql',
          cohort_id: fixture.cohortId ?? 'cohort',
          arm_id: arm.armId,
          evidence_class: evidenceClass,
          task_class: taskClass,
          pair_id: `pair-${caseId}`,
          factor_id: 'model',
          dataset_id: dataset.datasetId,
          dataset_version: dataset.version,
          dataset_hash: dataset.hash,
          experiment_id: fixture.experimentId ?? 'experiment',
          model_identity_hash: arm.modelIdentityHash ?? null,
          profile_id: arm.profileId ?? null,
          prompt_hash: arm.promptHash ?? null,
          evaluator_id: fixture.evaluator?.id ?? null,
          evaluator_version: fixture.evaluator?.version ?? null,
          verifier_id: fixture.verifier?.id ?? null,
          verifier_hash: fixture.verifier?.hash ?? null,
          compiled: compiled ? 1 : 0,
          candidate_ms: candidateMs,
          reference_ms: Math.round(candidateMs * (0.6 + random() * 0.3)),
          cost_usd: arm.costUsd ?? 0,
          total_tokens: 600 + Math.floor(random() * 900),
          duration_ms: candidateMs * 9,
          created_at: new Date(Date.UTC(2026, 11, 10 + repetition, 2, index)).toISOString(),
        });
      }
    }
  }

  // The items the parameters select; controlArmId/comparisonArmId select both arms.
  function selected(query) {
    const applied = {};
    let list = items;
    for (const [parameter, field] of Object.entries(FILTER_FIELDS)) {
      const value = query.get(parameter);
      if (value === null || value.trim() === '') continue;
      applied[parameter] = value;
      list = list.filter((item) => String(item[field]) === value);
    }
    const from = query.get('createdFrom');
    const to = query.get('createdTo');
    if (from && from.trim() !== '') ((applied.createdFrom = from), (list = list.filter((item) => item.created_at >= from)));
    if (to && to.trim() !== '') ((applied.createdTo = to), (list = list.filter((item) => item.created_at <= to)));
    return { list, applied };
  }

  const countBy = (list, key) => {
    const counts = new Map();
    for (const item of list) counts.set(item[key], [...(counts.get(item[key]) ?? []), item]);
    return counts;
  };

  function rowsOf(queryId, list, query) {
    switch (queryId) {
      case 'cohort_scorecard': {
        if (list.length === 0) return [];
        const passes = list.filter((item) => item.outcome === 'pass').length;
        return [
          {
            records: list.length,
            runs: new Set(list.map((item) => item.run_id)).size,
            cases: new Set(list.map((item) => item.case_id)).size,
            arms: new Set(list.map((item) => item.arm_id)).size,
            denotation_accuracy: round(passes / list.length),
            compilation_success_rate: round(list.filter((item) => item.compiled).length / list.length),
          },
        ];
      }
      case 'outcome_counts':
        return [...countBy(list, 'outcome')]
          .map(([label, group]) => ({ label, count: group.length, successes: label === 'pass' ? group.length : 0 }))
          .sort((a, b) => b.count - a.count);
      case 'failure_pareto': {
        const failed = list.filter((item) => item.failure_class !== null);
        const groups = [...countBy(failed, 'failure_class')]
          .map(([label, group]) => ({ label, count: group.length }))
          .sort((a, b) => b.count - a.count);
        let running = 0;
        return groups.map((group) => ((running += group.count), { ...group, cumulative_share: round(running / failed.length) }));
      }
      case 'latency_by_case': {
        const groups = new Map();
        for (const item of list) {
          const key = `${item.case_id}\u0000${item.arm_id}`;
          groups.set(key, [...(groups.get(key) ?? []), item]);
        }
        return [...groups.values()].slice(0, 12).map((group) => ({
          label: group[0].case_id,
          arm_id: group[0].arm_id,
          dataset_hash: group[0].dataset_hash,
          sample_count: group.length,
          candidate_median_ms: median(group.map((item) => item.candidate_ms)),
          candidate_p95_ms: p95(group.map((item) => item.candidate_ms)),
          reference_median_ms: median(group.map((item) => item.reference_ms)),
          reference_p95_ms: p95(group.map((item) => item.reference_ms)),
        }));
      }
      case 'version_trends': {
        const groups = new Map();
        for (const item of list) {
          const key = JSON.stringify([item.dataset_id, item.dataset_version, item.arm_id, item.evidence_class]);
          groups.set(key, [...(groups.get(key) ?? []), item]);
        }
        return [...groups.values()].map((group) => {
          const first = group[0];
          return {
            dataset_id: first.dataset_id,
            dataset_version: first.dataset_version,
            arm_id: first.arm_id,
            model_identity_hash: first.model_identity_hash,
            profile_id: first.profile_id,
            prompt_hash: first.prompt_hash,
            evaluator_id: first.evaluator_id,
            evaluator_version: first.evaluator_version,
            verifier_id: first.verifier_id,
            verifier_hash: first.verifier_hash,
            evidence_class: first.evidence_class,
            denominator: group.length,
            compilation_success_rate: round(group.filter((item) => item.compiled).length / group.length),
            denotation_accuracy: round(group.filter((item) => item.outcome === 'pass').length / group.length),
          };
        });
      }
      case 'quality_efficiency':
        return [...countBy(list, 'arm_id')].map(([armId, group]) => ({
          arm_id: armId,
          model_identity_hash: group[0].model_identity_hash,
          accuracy: round(group.filter((item) => item.outcome === 'pass').length / group.length),
          mean_cost_usd: round(group.reduce((sum, item) => sum + item.cost_usd, 0) / group.length, 5),
          mean_total_tokens: Math.round(group.reduce((sum, item) => sum + item.total_tokens, 0) / group.length),
          mean_duration_ms: Math.round(group.reduce((sum, item) => sum + item.duration_ms, 0) / group.length),
        }));
      case 'completeness_audit': {
        const present = new Set(list.map((item) => item.run_id));
        return runs
          .filter((run) => present.has(run.run_id))
          .map((run) => {
            const count = list.filter((item) => item.run_id === run.run_id).length;
            return {
              run_id: run.run_id,
              item_count: count,
              expected_item_count: run.expected,
              acceptance_present: run.acceptance,
              incomplete: count < run.expected ? 1 : 0,
            };
          });
      }
      case 'matched_arm_cases': {
        const control = query.get('controlArmId');
        const comparison = query.get('comparisonArmId');
        const cases = [...new Set(list.map((item) => item.case_id))].sort();
        const outcomeOf = (caseId, armId) => list.find((item) => item.case_id === caseId && item.arm_id === armId)?.outcome ?? null;
        return cases
          .map((caseId) => {
            const a = outcomeOf(caseId, control);
            const b = outcomeOf(caseId, comparison);
            const result =
              a === null || b === null ? 'unpaired' : a === b ? 'same' : b === 'pass' ? 'improved' : a === 'pass' ? 'regressed' : 'changed';
            return { pair_id: `pair-${caseId}`, case_id: caseId, control_outcome: a, comparison_outcome: b, result };
          })
          .filter((row) => row.control_outcome !== null || row.comparison_outcome !== null);
      }
      case 'item_drilldown':
        return list.map(({ record_id, case_id, run_id, outcome, content_hash }) => ({ record_id, case_id, run_id, outcome, content_hash }));
      default:
        return null;
    }
  }

  return [
    {
      method: 'GET',
      path: /^\/api\/v1\/experiments\/analysis\/([^/]+)$/,
      answer: ({ match, query }) => {
        const queryId = decodedSegment(match[1]);
        if (queryId === null || !Object.hasOwn(VERSIONS, queryId))
          return { status: 404, json: { error: `unknown analysis query ${match[1]}` } };
        const { list: all, applied } = selected(query);
        // Items of runs without an acceptance record are excluded from the scored queries.
        const scored =
          queryId === 'completeness_audit' || queryId === 'item_drilldown'
            ? all
            : all.filter((item) => runs.find((run) => run.run_id === item.run_id)?.acceptance === 1);
        let list = scored;
        if (queryId === 'matched_arm_cases') {
          const pair = [query.get('controlArmId'), query.get('comparisonArmId')];
          list = scored.filter((item) => pair.includes(item.arm_id));
          applied.controlArmId = pair[0];
          applied.comparisonArmId = pair[1];
        }
        const limit = Math.max(1, Math.min(1000, Number.parseInt(query.get('limit') ?? '200', 10) || 200));
        const rows = rowsOf(queryId, list, query).slice(0, limit);
        const denominator = queryId === 'completeness_audit' ? rows.length : list.length;
        return {
          json: {
            queryId,
            version: VERSIONS[queryId],
            filters: applied,
            denominator,
            exclusions: all.length - scored.length,
            taxonomyVersion: fixture.taxonomyVersion ?? null,
            rows,
          },
        };
      },
    },
  ];
};
