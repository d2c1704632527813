// The stand-in's Pellwick proposals for a Studio draft: judged against the draft's version and
// the graph's rules, and never changing the draft until the proposed batch is sent.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { uiServerClient, uiServerStandins } from './lib/uiServerStandin.mjs';

const { start } = uiServerStandins('corvane-studio-proposals-standin-');
/** @type {(method: string, path: string, body?: unknown) => Promise<{ status: number, json: any }>} */
let call;

before(async () => {
  call = uiServerClient(await start());
});

const workflow = '/api/workflows/wf-fix-failing-test';

test('a proposal is the batch that gives its preview; sent at its base version it is accepted, and then it is stale', async () => {
  const before = (await call('GET', workflow)).json.draft;
  const drafted = await call('POST', `${workflow}/pellwick/draft`, { brief: 'Add a review after agent', baseVersion: before.version });
  assert.equal(drafted.status, 200, JSON.stringify(drafted.json));
  const { proposal } = drafted.json;
  assert.equal(proposal.baseVersion, before.version);
  assert.equal(proposal.command.type, 'batch');
  assert.equal(typeof proposal.explanation, 'string');
  assert.ok(proposal.preview.nodes.some((/** @type {any} */ n) => n.id === 'review-1' && n.componentType === 'review'));
  assert.deepEqual((await call('GET', workflow)).json.draft, before, 'drafting leaves the draft alone');

  const sent = await call('POST', `${workflow}/commands`, { baseVersion: proposal.baseVersion, command: proposal.command });
  assert.equal(sent.status, 200);
  assert.deepEqual(sent.json.draft, { version: before.version + 1, graph: proposal.preview });
  const again = await call('POST', `${workflow}/commands`, { baseVersion: proposal.baseVersion, command: proposal.command });
  assert.deepEqual([again.status, again.json.currentVersion], [409, before.version + 1]);
});

test('a stale version, a blank brief and edits that would break the graph are refused', async () => {
  const { version } = (await call('GET', workflow)).json.draft;
  const cases = [
    [{ brief: 'remove agent', baseVersion: version + 5 }, 409],
    [{ brief: 'remove agent' }, 400],
    [{ brief: '   ', baseVersion: version }, 400],
    [{ brief: 'connect result.value to agent.task', baseVersion: version }, 422],
    [{ brief: 'remove nowhere', baseVersion: version }, 422],
    [{ brief: 'make it better', baseVersion: version }, 422],
  ];
  for (const [body, status] of cases) {
    const reply = await call('POST', `${workflow}/pellwick/draft`, body);
    assert.equal(reply.status, status, JSON.stringify(body));
    assert.equal(typeof reply.json.error, 'string');
  }
  assert.equal((await call('GET', workflow)).json.draft.version, version);
});
