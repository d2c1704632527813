'use strict';
// The job template registry: a template id and version, once registered, never change; a
// second registration of the same pair answers 409. The preview fills the prompt template's
// {{name}} places from the parameters.
const path = require('node:path');
const { isRecord } = require(path.join(__dirname, '..', 'route-helpers.cjs'));

module.exports = function jobTemplateRoutes({ fixture }) {
  const templates = (Array.isArray(fixture.templates) ? fixture.templates : []).filter(isRecord);
  const find = (templateId, version) => templates.find((t) => t.templateId === templateId && t.version === version);

  return [
    { method: 'GET', path: '/api/job-templates', answer: () => ({ json: { templates } }) },
    {
      method: 'POST',
      path: '/api/job-templates',
      answer: ({ body }) => {
        if (!isRecord(body) || typeof body.templateId !== 'string' || body.templateId.trim() === '')
          return { status: 400, json: { error: 'templateId is required' } };
        if (!Number.isInteger(body.version) || body.version < 1)
          return { status: 400, json: { error: 'version must be an integer of at least 1' } };
        for (const key of ['parametersSchema', 'budget', 'acceptance']) {
          if (!isRecord(body[key])) return { status: 400, json: { error: `${key} must be a JSON object` } };
        }
        for (const key of ['allowedPathsTemplate', 'verifierIds']) {
          if (!Array.isArray(body[key]) || body[key].length === 0)
            return { status: 400, json: { error: `${key} must list at least one entry` } };
        }
        if (find(body.templateId, body.version)) {
          return {
            status: 409,
            json: { error: `template ${body.templateId} v${body.version} is registered already; versions are immutable` },
          };
        }
        templates.push({ ...body, createdAt: new Date().toISOString() });
        return { status: 201, json: { template: { templateId: body.templateId, version: body.version } } };
      },
    },
    {
      method: 'POST',
      path: '/api/job-templates/preview',
      answer: ({ body }) => {
        const template = isRecord(body) ? find(body.templateId, body.version) : undefined;
        if (!template) return { status: 404, json: { error: `template ${String(body?.templateId)} v${String(body?.version)} not found` } };
        if (!isRecord(body.parameters)) return { status: 400, json: { error: 'parameters must be a JSON object' } };
        const required = Array.isArray(template.parametersSchema?.required) ? template.parametersSchema.required : [];
        const missing = required.filter((name) => !(name in body.parameters));
        if (missing.length > 0) return { status: 400, json: { error: `missing parameters: ${missing.join(', ')}` } };
        const prompt = String(template.promptTemplate ?? '').replace(/\{\{\s*([\w-]+)\s*\}\}/g, (whole, name) =>
          name in body.parameters ? String(body.parameters[name]) : whole,
        );
        return { json: { prompt } };
      },
    },
  ];
};
