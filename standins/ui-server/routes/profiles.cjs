'use strict';
// The Profiles workspace: run, sampling, tool and managed-role profiles with their lifecycle
// (records are never deleted; restore returns an archived record disabled), the slot
// assignments of run profiles, the model catalog's ids, and the configuration bundle's export
// and import (a dry run lists conflicts; applying with conflicts needs replaceConflicts).
// The model identities that bundles export and import are this module's own; the catalog the
// screens read (GET /api/models/catalog) is the model-catalog module's.
// Tool profiles are created (POST /api/tool-profiles) and edited (PUT /api/tool-profiles/{id})
// as the user's own (source "user"); any other source is built in and read-only. A profile's
// `policy.allowedTools`, when set, must include every tool of its `toolkit`.
const crypto = require('node:crypto');
const path = require('node:path');
const { decodedSegment, isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

const ACTIONS = ['enable', 'disable', 'archive', 'restore'];
const LOWER_ID = /^[a-z0-9][a-z0-9._:-]*$/;
const SLOT = /^[^\s:]+:[^\s:]+$/;
const BUNDLE_FORMAT = 'corvane-configuration-bundle';
const list = (value) => (Array.isArray(value) ? value.filter(isRecord).map((record) => ({ ...record })) : []);
const strings = (value) => Array.isArray(value) && value.every((entry) => typeof entry === 'string' && entry.trim() !== '');

// A tool profile as sent, checked; {error} when it cannot be kept.
function toolProfileFields(body) {
  if (!isRecord(body)) return { error: 'the tool profile must be a JSON object' };
  if (!strings(body.toolkit)) return { error: 'toolkit must be a list of tool names' };
  if (!isRecord(body.policy)) return { error: 'policy must be a JSON object' };
  const allowed = body.policy.allowedTools;
  if (allowed !== undefined) {
    if (!strings(allowed)) return { error: 'policy.allowedTools must be a list of tool names' };
    const missing = body.toolkit.filter((tool) => !allowed.includes(tool));
    if (missing.length > 0) return { error: `The allowed tools must include the toolkit; missing: ${missing.join(', ')}` };
  }
  const text = (value) => (typeof value === 'string' ? value : '');
  const fields = {
    label: text(body.label).trim(),
    description: text(body.description),
    toolkit: [...body.toolkit],
    instructions: text(body.instructions),
    policy: JSON.parse(JSON.stringify(body.policy)),
  };
  const digest = crypto
    .createHash('sha256')
    .update(JSON.stringify([fields.toolkit, fields.instructions, fields.policy]))
    .digest('hex');
  return { fields: { ...fields, digest: `sha256:${digest.slice(0, 16)}` } };
}

module.exports = function profileRoutes({ fixture, shared }) {
  const collections = {
    'run-profiles': list(fixture.runProfiles),
    'model-sampling-profiles': list(fixture.samplingProfiles),
    'tool-profiles': list(fixture.toolProfiles),
    'managed-role-profiles': list(fixture.managedRoleProfiles),
  };
  shared.toolProfiles = () => collections['tool-profiles'];
  shared.runProfiles = () => collections['run-profiles'];
  const identities = list(fixture.catalog);
  const catalog = () => identities;
  const assignments = new Map(list(fixture.assignments).map((assignment) => [assignment.slot, assignment.runProfileId]));
  const builtin = (kind, record) =>
    (kind === 'model-sampling-profiles' && record.builtin === true) || (kind === 'tool-profiles' && record.source === 'builtin');

  function find(kind, encoded) {
    const id = decodedSegment(encoded);
    if (id === null) return { error: { status: 400, json: { error: 'the id is not a valid percent-encoded segment' } } };
    const record = collections[kind].find((candidate) => candidate.id === id);
    return { record, id };
  }

  const lifecycleRoutes = Object.keys(collections).map((kind) => ({
    method: 'PUT',
    path: new RegExp(`^/api/${kind}/([^/]+)/lifecycle$`),
    answer: ({ match, body }) => {
      const { record, id, error } = find(kind, match[1]);
      if (error) return error;
      if (!record) return { status: 404, json: { error: `${id} not found` } };
      const action = isRecord(body) ? body.action : undefined;
      if (!ACTIONS.includes(action)) return { status: 400, json: { error: `action must be one of ${ACTIONS.join(', ')}` } };
      if (builtin(kind, record)) return { status: 409, json: { error: `${id} is built in and keeps its state` } };
      if (action === 'restore') {
        if (record.archived !== true) return { status: 409, json: { error: `${id} is not archived` } };
        record.archived = false;
        record.enabled = false;
      } else if (record.archived === true) {
        return { status: 409, json: { error: `${id} is archived; restore it first` } };
      } else if (action === 'archive') record.archived = true;
      else record.enabled = action === 'enable';
      return { json: { profile: record } };
    },
  }));

  function bundle() {
    const userRecords = (kind) => collections[kind].filter((record) => !builtin(kind, record));
    return {
      format: BUNDLE_FORMAT,
      version: 1,
      exportedAt: new Date().toISOString(),
      modelIdentities: catalog().map(({ id, model, provider, endpoint, artifactPath }) => ({
        id,
        model,
        provider,
        endpoint,
        artifactPath,
      })),
      runProfiles: userRecords('run-profiles'),
      samplingProfiles: userRecords('model-sampling-profiles'),
      toolProfiles: userRecords('tool-profiles'),
      managedRoleProfiles: userRecords('managed-role-profiles'),
    };
  }

  const BUNDLE_SECTIONS = [
    ['modelIdentities', null],
    ['runProfiles', 'run-profiles'],
    ['samplingProfiles', 'model-sampling-profiles'],
    ['toolProfiles', 'tool-profiles'],
    ['managedRoleProfiles', 'managed-role-profiles'],
  ];

  function importBundle(body) {
    if (!isRecord(body) || !isRecord(body.bundle)) return { status: 400, json: { error: 'bundle must be a JSON object' } };
    if (body.bundle.format !== BUNDLE_FORMAT) return { status: 400, json: { error: `bundle format must be ${BUNDLE_FORMAT}` } };
    for (const key of ['endpointMappings', 'artifactPathMappings']) {
      if (body[key] !== undefined && !isRecord(body[key])) return { status: 400, json: { error: `${key} must be an object` } };
    }
    const endpointMappings = body.endpointMappings ?? {};
    const artifactPathMappings = body.artifactPathMappings ?? {};
    const apply = body.apply === true;
    const replace = body.replaceConflicts === true;
    const conflicts = [];
    const errors = [];
    const incoming = [];
    const counts = {};
    for (const [section, kind] of BUNDLE_SECTIONS) {
      counts[section] = 0;
      const entries = body.bundle[section] === undefined ? [] : body.bundle[section];
      if (!Array.isArray(entries)) {
        errors.push(`${section} must be a list`);
        continue;
      }
      entries.forEach((entry, index) => {
        if (!isRecord(entry) || typeof entry.id !== 'string' || entry.id === '') {
          errors.push(`${section}[${index}] has no id`);
          return;
        }
        const target = kind === null ? catalog() : collections[kind];
        const mapped = { ...entry };
        if (kind === null) {
          if (typeof mapped.endpoint === 'string' && typeof endpointMappings[mapped.endpoint] === 'string')
            mapped.endpoint = endpointMappings[mapped.endpoint];
          if (typeof mapped.artifactPath === 'string' && typeof artifactPathMappings[mapped.artifactPath] === 'string')
            mapped.artifactPath = artifactPathMappings[mapped.artifactPath];
        }
        const existing = target.find((record) => record.id === entry.id);
        if (existing) conflicts.push({ section, id: entry.id });
        incoming.push({ target, existing, mapped });
        counts[section] += 1;
      });
    }
    if (apply) {
      if (conflicts.length > 0 && !replace) {
        return {
          status: 409,
          json: { error: `${conflicts.length} entries have ids that already exist; replace them or change the bundle`, conflicts },
        };
      }
      for (const { target, existing, mapped } of incoming) {
        if (existing) Object.assign(existing, mapped);
        else target.push(mapped);
      }
    }
    return { json: { dryRun: !apply, replaceConflicts: replace, [apply ? 'imported' : 'wouldImport']: counts, conflicts, errors } };
  }

  return [
    ...Object.keys(collections).map((kind) => ({
      method: 'GET',
      path: `/api/${kind}`,
      answer: () => ({ json: { profiles: collections[kind] } }),
    })),
    ...lifecycleRoutes,
    {
      method: 'PUT',
      path: /^\/api\/run-profiles\/([^/]+)$/,
      answer: ({ match, body }) => {
        const { record, id, error } = find('run-profiles', match[1]);
        if (error) return error;
        if (!LOWER_ID.test(id))
          return { status: 400, json: { error: `run profile id ${id} must be lower case letters, digits, ".", "_", ":" or "-"` } };
        if (!isRecord(body)) return { status: 400, json: { error: 'the run profile must be a JSON object' } };
        if (typeof body.modelConfigurationId !== 'string' || body.modelConfigurationId === '')
          return { status: 400, json: { error: 'modelConfigurationId is required' } };
        const next = {
          id,
          label: typeof body.label === 'string' && body.label !== '' ? body.label : id,
          modelConfigurationId: body.modelConfigurationId,
          rezMode: typeof body.rezMode === 'string' ? body.rezMode : 'Qwen Worker',
          samplingProfileId: typeof body.samplingProfileId === 'string' ? body.samplingProfileId : undefined,
          toolProfileId: typeof body.toolProfileId === 'string' ? body.toolProfileId : undefined,
          enabled: record ? record.enabled : true,
          archived: record ? record.archived : false,
        };
        if (record) Object.assign(record, next);
        else collections['run-profiles'].push(next);
        return { json: { profile: next } };
      },
    },
    {
      method: 'PUT',
      path: /^\/api\/model-sampling-profiles\/([^/]+)$/,
      answer: ({ match, body }) => {
        const { record, id, error } = find('model-sampling-profiles', match[1]);
        if (error) return error;
        if (!LOWER_ID.test(id)) return { status: 400, json: { error: `sampling profile id ${id} must be lower case` } };
        if (!isRecord(body) || !isRecord(body.settings)) return { status: 400, json: { error: 'settings must be a JSON object' } };
        if (record && record.builtin === true)
          return { status: 409, json: { error: `${id} is built in; duplicate it to change its settings` } };
        const next = {
          id,
          label: typeof body.label === 'string' && body.label !== '' ? body.label : id,
          settings: body.settings,
          builtin: false,
        };
        if (record) Object.assign(record, next);
        else collections['model-sampling-profiles'].push({ ...next, enabled: true, archived: false });
        return { json: { profile: next } };
      },
    },
    {
      method: 'POST',
      path: '/api/tool-profiles',
      answer: ({ body }) => {
        const id = isRecord(body) && typeof body.id === 'string' ? body.id : '';
        if (!LOWER_ID.test(id))
          return {
            status: 400,
            json: { error: `tool profile id ${JSON.stringify(id)} must be lower case letters, digits, ".", "_", ":" or "-"` },
          };
        const { fields, error } = toolProfileFields(body);
        if (error) return { status: 400, json: { error } };
        if (collections['tool-profiles'].some((record) => record.id === id))
          return { status: 409, json: { error: `A tool profile ${id} already exists.` } };
        const profile = { id, ...fields, label: fields.label || id, source: 'user', enabled: true, archived: false };
        collections['tool-profiles'].push(profile);
        return { status: 201, json: { profile } };
      },
    },
    {
      method: 'PUT',
      path: /^\/api\/tool-profiles\/([^/]+)$/,
      answer: ({ match, body }) => {
        const { record, id, error: badId } = find('tool-profiles', match[1]);
        if (badId) return badId;
        if (!record) return { status: 404, json: { error: `${id} not found` } };
        if (record.source !== 'user') return { status: 409, json: { error: `${id} is built in; clone it to change it` } };
        if (isRecord(body) && body.id !== undefined && body.id !== id)
          return { status: 400, json: { error: 'a tool profile keeps its id' } };
        const { fields, error } = toolProfileFields(body);
        if (error) return { status: 400, json: { error } };
        Object.assign(record, fields, { label: fields.label || id });
        return { json: { profile: record } };
      },
    },
    {
      method: 'GET',
      path: '/api/run-profile-assignments',
      answer: () => ({ json: { assignments: [...assignments].map(([slot, runProfileId]) => ({ slot, runProfileId })) } }),
    },
    {
      method: 'PUT',
      path: '/api/run-profile-assignments',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.slot !== 'string' || !SLOT.test(body.slot))
          return { status: 400, json: { error: 'slot must read <app>:<role>' } };
        if (body.runProfileId === null) {
          assignments.delete(body.slot);
          return { json: { slot: body.slot, runProfileId: null } };
        }
        const profile = collections['run-profiles'].find((candidate) => candidate.id === body.runProfileId);
        if (!profile) return { status: 404, json: { error: `run profile ${String(body.runProfileId)} not found` } };
        if (profile.archived === true) return { status: 409, json: { error: `run profile ${profile.id} is archived` } };
        assignments.set(body.slot, profile.id);
        return { json: { slot: body.slot, runProfileId: profile.id } };
      },
    },
    { method: 'GET', path: '/api/configuration-bundle', answer: () => ({ json: bundle() }) },
    { method: 'POST', path: '/api/configuration-bundle/import', answer: ({ body }) => importBundle(body) },
  ];
};
