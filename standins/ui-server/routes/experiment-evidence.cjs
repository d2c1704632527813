'use strict';
// Recorded experiment results: the imported evidence cards with their detail and linked raw
// runs, the SQL-backed experiment reports (paged by limit and offset, with `hasMore`), the
// schedule's daily, comparison and experiment summaries, and a PDF of each report and summary.
//
// Fixture (experiment-evidence.json): cards [{id, family, reviewStatus, cardStatus, decision,
// sourcePath, reviewSourcePath, cardJson, linkedRuns}], reports (hand-written reports, served
// first), reportCount (the total served; the rest are made from `reportSeeds` so that every
// reconciliation and qualification state appears), reportSeeds {repositories, models},
// summaries {days, comparisons, experiments, reports: {"{kind}/{id}": report}}.
//
// A one-page PDF listing `lines`; ASCII only, so the text body is its bytes.
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

function pdfDocument(lines) {
  const escape = (text) =>
    String(text)
      .replace(/[^\x20-\x7e]/g, '?')
      .replace(/([\\()])/g, '\\$1');
  const content = ['BT', '/F1 12 Tf', '50 780 Td', '16 TL', ...lines.map((line) => `(${escape(line)}) '`), 'ET'].join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let body = '%PDF-1.4\n';
  const offsets = objects.map((object, index) => {
    const offset = body.length;
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) body += `${String(offset).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return body;
}

function pdfAnswer(lines) {
  return { status: 200, headers: { 'content-type': 'application/pdf' }, body: pdfDocument(lines) };
}

// The report states a generated report takes, in turn: every banner and notice there is.
const STATES = [
  { reconciled: true, qualifiedScore: true, runItemReconciled: true, acceptanceStatus: 'accepted' },
  { reconciled: true, qualifiedScore: false, runItemReconciled: true, acceptanceStatus: 'pending' },
  { reconciled: false, runItemReconciled: true, acceptanceStatus: 'accepted', unexpectedRunIds: ['run-orphan-1'] },
  {
    reconciled: false,
    runItemReconciled: false,
    missingCaseIds: ['case-011', 'case-014'],
    missingItems: [{ runId: 'run-b', caseIds: ['case-020'] }],
  },
  {
    reconciled: false,
    runItemReconciled: false,
    missingRunIds: ['run-c'],
    unexpectedCaseIds: ['case-090'],
    unexpectedItems: [{ runId: 'run-a', caseIds: ['case-091'] }],
  },
  { reconciled: false, runItemReconciled: false, incompatibleEvidenceRunIds: ['run-d', 'run-e'] },
];

function generatedReport(index, seeds) {
  const repositories = Array.isArray(seeds.repositories) && seeds.repositories.length > 0 ? seeds.repositories : ['warehouse-sql'];
  const models = Array.isArray(seeds.models) && seeds.models.length > 1 ? seeds.models : ['qwen2.5-coder-14b', 'deepseek-v4-flash'];
  const number = index + 1;
  const candidate = models[index % models.length];
  const reference = models[(index + 1) % models.length];
  const state = STATES[index % STATES.length];
  const compiled = 30 + ((index * 7) % 17);
  const failed = 4 + ((index * 3) % 9);
  const cases = compiled + failed;
  const day = String(1 + (index % 28)).padStart(2, '0');
  const pareto = [
    ['syntax', 3 + (index % 5)],
    ['wrong-join', 2 + (index % 3)],
    ['timeout', 1],
  ];
  const paretoTotal = pareto.reduce((sum, [, count]) => sum + count, 0);
  let running = 0;
  const payload = {
    summary: `${candidate} vs ${reference} · run ${number}`,
    charts: {
      outcomes: [
        { label: 'compiled', count: compiled },
        { label: 'failed', count: failed },
        { label: 'skipped', count: index % 3 },
      ],
      pareto: pareto.map(
        ([label, count]) => ((running += count), { label, count, cumulative_share: Number((running / paretoTotal).toFixed(3)) }),
      ),
      latency: [{ label: 'median', candidate_median_ms: 900 + index * 13, reference_median_ms: index % 4 === 0 ? null : 1400 - index * 5 }],
      trends: ['v1', 'v2', 'v3'].map((version, v) => ({
        dataset_version: version,
        compilation_success_rate: Number((0.7 + v * 0.08 + (index % 5) * 0.01).toFixed(3)),
        denotation_accuracy: Number((0.55 + v * 0.07).toFixed(3)),
      })),
    },
    metrics: {
      ...state,
      denominator: cases,
      excludedMissingItems: state.missingCaseIds ? state.missingCaseIds.length : 0,
      evidenceClass: 'sql-execution',
      passRate: Number((compiled / cases).toFixed(3)),
    },
    taxonomyVersion: 'failures@3',
    configuration: {
      candidateModel: candidate,
      referenceModel: reference,
      temperature: 0,
      seed: 1000 + index,
      runtime: 'llama-server b4870',
      gpu: index % 2 ? 'RTX 4090' : null,
    },
    evidence: {
      records: [
        {
          recordId: `rec-${number}-1`,
          caseId: 'case-001',
          outcome: 'pass',
          failureClass: null,
          contentHash: `sha256:${(0xa1b2c3 + index).toString(16)}`,
        },
        {
          recordId: `rec-${number}-2`,
          caseId: 'case-002',
          outcome: 'fail',
          failureClass: 'syntax',
          contentHash: `sha256:${(0xd4e5f6 + index).toString(16)}`,
        },
      ],
      omittedRecords: Math.max(0, cases - 2),
      acceptanceRecord: { recordId: `acc-${number}`, contentHash: `sha256:${(0x77aa00 + index).toString(16)}` },
    },
  };
  if (index % 2 === 0) {
    payload.caseSummaries = [
      { caseId: 'case-001', question: 'Monthly revenue by region for 2025?', hasStructuredInput: false },
      { caseId: 'case-002', question: '', hasStructuredInput: true },
      { caseId: 'case-003', hasStructuredInput: false },
    ];
    payload.caseCount = cases;
  } else {
    payload.questions = [
      { caseId: 'case-001', question: 'Which customers churned last quarter?' },
      { caseId: 'case-002', question: 'Top five products by margin?' },
    ];
    payload.questionCount = cases;
  }
  if (index % 6 === 5) {
    // A report with its own chart definitions: these replace the built-in charts.
    payload.charts.arms = [
      { arm: 'arm-1', pass: 0.81, accuracy: 0.66 },
      { arm: 'arm-2', pass: 0.74, accuracy: 0.7 },
    ];
    payload.chartDefinitions = [
      {
        key: 'arms',
        title: 'Pass rate and accuracy by arm',
        kind: 'grouped-bars',
        labelField: 'arm',
        primaryField: 'pass',
        secondaryField: 'accuracy',
        queryId: 'arm-scores',
      },
      {
        key: 'pareto',
        title: 'Failure categories',
        kind: 'pareto',
        labelField: 'label',
        primaryField: 'count',
        secondaryField: 'cumulative_share',
      },
      { key: 'missing', title: 'Regressions', kind: 'bar', labelField: 'label', primaryField: 'count' },
    ];
    payload.analysisSummaries = {
      'arm-scores': { denominator: cases * 2, exclusions: 1, taxonomyVersion: 'failures@3', evidenceClass: 'sql-execution' },
    };
  }
  return {
    id: `rep-${String(number).padStart(4, '0')}`,
    repository: repositories[index % repositories.length],
    generatedAt: `2026-11-${day}T${String(8 + (index % 10)).padStart(2, '0')}:15:00Z`,
    evidenceFingerprint: `sha256:${(0x5eed0000 + index * 7919).toString(16).padStart(12, '0')}`,
    payload,
  };
}

function boundedInteger(text, fallback, max) {
  const value = Number(text);
  return Number.isInteger(value) && value >= 0 ? Math.min(value, max) : fallback;
}

module.exports = function experimentEvidenceRoutes({ fixture }) {
  const cards = (Array.isArray(fixture.cards) ? fixture.cards : []).filter(isRecord);
  const written = (Array.isArray(fixture.reports) ? fixture.reports : []).filter(isRecord);
  const total = Math.max(written.length, Number.isInteger(fixture.reportCount) ? fixture.reportCount : written.length);
  const seeds = isRecord(fixture.reportSeeds) ? fixture.reportSeeds : {};
  const reports = [...written];
  for (let index = reports.length; index < total; index += 1) reports.push(generatedReport(index, seeds));
  const summaries = isRecord(fixture.summaries) ? fixture.summaries : {};
  const summaryReports = isRecord(summaries.reports) ? summaries.reports : {};

  const cardEntry = ({ id, family, reviewStatus, cardStatus }) => ({ id, family, reviewStatus, cardStatus });
  const summaryReport = (kind, id) => summaryReports[`${kind}/${id}`];
  const reportById = (id) => reports.find((report) => report.id === id);

  return [
    { method: 'GET', path: '/api/admin/evidence/cards', answer: () => ({ json: { cards: cards.map(cardEntry) } }) },
    {
      method: 'GET',
      path: /^\/api\/admin\/evidence\/cards\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[1]);
        const card = cards.find((entry) => entry.id === id);
        if (!card) return { status: 404, json: { error: `evidence card ${id} not found` } };
        const { decision, sourcePath, reviewSourcePath, cardJson } = card;
        return {
          json: {
            card: { decision, sourcePath, reviewSourcePath, cardJson },
            linkedRuns: Array.isArray(card.linkedRuns) ? card.linkedRuns : [],
          },
        };
      },
    },
    {
      method: 'GET',
      path: '/api/v1/experiments/reports',
      answer: ({ query }) => {
        const limit = boundedInteger(query.get('limit'), 50, 200);
        const offset = boundedInteger(query.get('offset'), 0, Number.MAX_SAFE_INTEGER);
        return { json: { reports: reports.slice(offset, offset + limit), hasMore: offset + limit < reports.length } };
      },
    },
    {
      method: 'GET',
      path: /^\/api\/v1\/experiments\/reports\/([^/]+)\.pdf$/,
      answer: ({ match }) => {
        const report = reportById(decodedSegment(match[1]));
        if (!report) return { status: 404, json: { error: 'report not found' } };
        return pdfAnswer([
          `Experiment report ${report.id}`,
          report.payload.summary ?? '',
          `Repository: ${report.repository}`,
          `Evidence: ${report.evidenceFingerprint}`,
        ]);
      },
    },
    {
      method: 'GET',
      path: '/api/v1/schedule/reports',
      answer: () => ({
        json: {
          days: Array.isArray(summaries.days) ? summaries.days : [],
          comparisons: Array.isArray(summaries.comparisons) ? summaries.comparisons : [],
          experiments: Array.isArray(summaries.experiments) ? summaries.experiments : [],
        },
      }),
    },
    {
      method: 'GET',
      path: /^\/api\/v1\/schedule\/reports\/(daily|comparison|experiment)\/([^/]+)\.pdf$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[2]);
        const report = summaryReport(match[1], id);
        if (!isRecord(report)) return { status: 404, json: { error: `no ${match[1]} summary ${id}` } };
        const facts = Array.isArray(report.facts) ? report.facts.map((fact) => (Array.isArray(fact) ? `${fact[0]}: ${fact[1]}` : '')) : [];
        return pdfAnswer([String(report.title ?? id), ...facts]);
      },
    },
    {
      method: 'GET',
      path: /^\/api\/v1\/schedule\/reports\/([^/]+)\/([^/]+)$/,
      answer: ({ match }) => {
        const id = decodedSegment(match[2]);
        if (!['daily', 'comparison', 'experiment'].includes(match[1]))
          return { status: 404, json: { error: `unknown summary kind ${match[1]}` } };
        const report = summaryReport(match[1], id);
        if (!isRecord(report)) return { status: 404, json: { error: `no ${match[1]} summary ${id}` } };
        return { json: { report } };
      },
    },
  ];
};
