// The launchers: the agentic and frontier gates, the single benchmark and the campaign planner.
import { useState } from "react";
import { queueCampaign, runLabJob } from "../../../api/modelLaboratory";
import { shortModelName } from "../../../lib/format";
import { toText } from "../../../lib/text";
import type { LabActions } from "../sources/labActions";
import { campaignBody, frontierModels, isAgenticSuite, jobsWord, localModels, planCampaign, promotionsOf, suitesOf, type CampaignChoice } from "./labRules";
import { isRecord, recordsOf } from "../../../lib/readers";
import { PROVIDER_LABELS, Section } from "./labParts";

const PRESETS: [CampaignChoice["preset"], string][] = [
  ["custom", "custom"],
  ["full-matrix", "full matrix"],
  ["agentic-qualification", "agentic qualification"],
  ["frontier-overseer", "frontier oversight"],
  ["prompt-ab", "prompt A/B"],
];
const SCOPES: [CampaignChoice["modelScope"], string][] = [
  ["unmeasured", "unmeasured local"],
  ["candidates", "candidate local"],
  ["all", "all local"],
  ["provider", "provider"],
];
const MODES = ["triage", "torture", "soak", "repeat", "role"];

export function Launchers({ raw, actions }: { raw: Record<string, unknown>; actions: LabActions }) {
  const promotions = promotionsOf(raw);
  const suites = suitesOf(raw);
  const profiles = recordsOf(raw.promptProfiles).map((p) => ({ id: toText(p.id), label: toText(p.label, toText(p.id)) }));
  const open = promotions.filter((p) => p.state !== "excluded");
  const local = localModels(promotions);
  const frontier = frontierModels(promotions);
  const agentic = suites.find(isAgenticSuite) ?? null;
  const busy = actions.busy !== null;

  const [launcher, setLauncher] = useState({ modelId: "", suiteId: "", mode: "triage" });
  const [choice, setChoice] = useState<CampaignChoice>({
    preset: "custom",
    modelScope: "unmeasured",
    provider: "lm-studio",
    suiteScope: "all",
    suiteId: "",
    promptProfileId: "baseline",
    mode: "triage",
    maxJobs: "20",
    includeCloud: false,
  });

  // Defaults are chosen once, when the data first allows.
  const firstCandidate = promotions.find((p) => p.state === "candidate") ?? open[0];
  const modelId = launcher.modelId || firstCandidate?.modelId || "";
  const suiteId = launcher.suiteId || suites[0]?.suiteId || "";
  const campaignSuite = choice.suiteId || suites[0]?.suiteId || "";
  const effective = { ...choice, suiteId: campaignSuite };
  const plan = planCampaign(promotions, suites, profiles.length, effective);
  const launcherModel = promotions.find((p) => p.modelId === modelId);
  const launcherSuite = suites.find((s) => s.suiteId === suiteId);
  const presetLabel = PRESETS.find(([value]) => value === choice.preset)![1];
  const set = (patch: Partial<CampaignChoice>) => setChoice((current) => ({ ...current, ...patch }));
  const queued = (reply: Record<string, unknown>) => {
    const campaign = isRecord(reply.campaign) ? reply.campaign : {};
    return { n: Array.isArray(campaign.queuedJobs) ? campaign.queuedJobs.length : 0, requested: toText(campaign.requestedJobs, "0") };
  };

  return (
    <>
      <Section title="Agentic Qualification" note="local-only loop gate">
        <p>
          {agentic?.suiteId ?? "agentic-loop"} · {agentic?.taskCount ?? 0} tasks · {local.length} local models · {frontier.length} frontier overseers · test-first prompt
        </p>
        <p className="lab-muted">Queues role-mode runs only for Ollama and LM Studio models. Paid frontier models stay out of this qualification path.</p>
        <div className="lab-row">
          <button
            type="button"
            className="button"
            disabled={busy || agentic === null || local.length === 0}
            title={agentic === null ? "agentic-loop suite is not configured" : local.length === 0 ? "No local models available" : "Queue local-only agentic qualification"}
            onClick={() =>
              void actions.run(
                "agentic",
                async () => {
                  const body = { modelScope: "all", preset: "agentic-qualification", suiteScope: "selected", suiteIds: [agentic!.suiteId], promptProfileIds: ["test-first"], mode: "role", maxJobs: Math.min(100, Math.max(1, local.length)), includeCloud: false };
                  const { n } = queued(await queueCampaign(body, "Agentic qualification queue failed"));
                  return "Agentic qualification queued " + jobsWord(n, "local benchmark job", "local benchmark jobs") + ".";
                },
                { reload: true, fallback: "Agentic qualification queue failed" },
              )
            }
          >
            Queue Agentic Gate
          </button>
          <button
            type="button"
            className="button"
            disabled={busy || frontier.length === 0}
            title={frontier.length === 0 ? "No paid frontier overseer models configured" : "Queue opt-in frontier oversight comparison"}
            onClick={() =>
              void actions.run(
                "frontier",
                async () => {
                  const body = { modelScope: "all", preset: "frontier-overseer", suiteScope: "all", promptProfileIds: ["judge-review"], mode: "role", maxJobs: 100, includeCloud: true };
                  const { n } = queued(await queueCampaign(body, "Frontier oversight queue failed"));
                  return "Frontier oversight queued " + jobsWord(n, "comparison job", "comparison jobs") + ".";
                },
                { reload: true, fallback: "Frontier oversight queue failed" },
              )
            }
          >
            Queue Frontier Check
          </button>
        </div>
      </Section>
      <Section title="Benchmark Launcher" note="controlled experiment">
        <div className="lab-row">
          <label className="field">
            <span className="field__label">Model</span>
            <select className="field__input" value={modelId} onChange={(event) => setLauncher({ ...launcher, modelId: event.target.value })}>
              {promotions.map((p) => (
                <option key={p.modelId} value={p.modelId}>
                  {p.modelId} · {shortModelName(p.model)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Suite</span>
            <select className="field__input" value={suiteId} onChange={(event) => setLauncher({ ...launcher, suiteId: event.target.value })}>
              {suites.map((s) => (
                <option key={s.suiteId} value={s.suiteId}>
                  {s.suiteId} · {s.taskCount} tasks
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Mode</span>
            <select className="field__input" value={launcher.mode} onChange={(event) => setLauncher({ ...launcher, mode: event.target.value })}>
              {MODES.map((mode) => (
                <option key={mode}>{mode}</option>
              ))}
            </select>
          </label>
          <button
            type="button"
            className="button button--primary"
            disabled={busy || modelId === "" || suiteId === ""}
            onClick={() =>
              void actions.run(
                "benchmark",
                () => runLabJob({ kind: launcher.mode === "torture" || launcher.mode === "soak" ? launcher.mode : "triage", mode: launcher.mode, modelId, suiteId }).then(() => undefined),
                { reload: true },
              )
            }
          >
            Run Benchmark
          </button>
        </div>
        <p className="lab-muted">
          This queues one measured run for {launcherModel ? shortModelName(launcherModel.model) : "a selected model"} against {launcherSuite?.suiteId ?? "a selected suite"}
          {launcherSuite ? " (" + launcherSuite.taskCount + " task(s))" : ""}. Results appear in Benchmark Activity and update promotion evidence after the run finishes.
        </p>
      </Section>
      <Section title="Campaign Planner" note="batch qualification">
        <div className="lab-row">
          <label className="field">
            <span className="field__label">Preset</span>
            <select className="field__input" value={choice.preset} onChange={(event) => set({ preset: event.target.value as CampaignChoice["preset"] })}>
              {PRESETS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Models</span>
            <select className="field__input" value={choice.modelScope} onChange={(event) => set({ modelScope: event.target.value as CampaignChoice["modelScope"] })}>
              {SCOPES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Provider</span>
            <select className="field__input" value={choice.provider} disabled={choice.modelScope !== "provider"} onChange={(event) => set({ provider: event.target.value })}>
              {["llama-server", "lm-studio", "ollama"].map((value) => (
                <option key={value} value={value}>
                  {PROVIDER_LABELS[value]}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Suites</span>
            <select className="field__input" value={choice.suiteScope} onChange={(event) => set({ suiteScope: event.target.value as CampaignChoice["suiteScope"] })}>
              <option value="all">all suites</option>
              <option value="selected">selected suite</option>
            </select>
          </label>
          <label className="field">
            <span className="field__label">Suite</span>
            <select className="field__input" value={campaignSuite} disabled={choice.suiteScope !== "selected"} onChange={(event) => set({ suiteId: event.target.value })}>
              {suites.map((s) => (
                <option key={s.suiteId} value={s.suiteId}>
                  {s.suiteId}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Prompt</span>
            <select className="field__input" value={choice.promptProfileId} disabled={choice.preset === "prompt-ab"} onChange={(event) => set({ promptProfileId: event.target.value })}>
              {profiles.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Campaign mode</span>
            <select className="field__input" value={choice.mode} onChange={(event) => set({ mode: event.target.value })}>
              {MODES.map((mode) => (
                <option key={mode}>{mode}</option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Max Jobs</span>
            <input className="field__input" type="number" min={1} max={100} value={choice.maxJobs} onChange={(event) => set({ maxJobs: event.target.value })} />
          </label>
          <button
            type="button"
            className="button button--primary"
            disabled={busy || plan.submitted < 1 || plan.maxJobs === null}
            onClick={() =>
              void actions.run(
                "campaign",
                async () => {
                  const { n, requested } = queued(
                    await queueCampaign(
                      campaignBody(
                        effective,
                        profiles.map((p) => p.id),
                        plan.maxJobs!,
                      ),
                      "Campaign queue failed",
                    ),
                  );
                  return "Campaign queued " + n + " of " + requested + " planned benchmark jobs.";
                },
                { reload: true, fallback: "Campaign queue failed" },
              )
            }
          >
            Queue Campaign
          </button>
        </div>
        <p>
          This {presetLabel} campaign plans {plan.planned} local benchmark job(s) across {plan.models.length} model(s) and {plan.suites.length} suite(s)
          {choice.preset === "prompt-ab" ? " with " + plan.multiplier + " prompt profiles" : ""}. The queue cap will submit {plan.submitted}.
        </p>
        <label className="check">
          <input type="checkbox" checked={choice.includeCloud} onChange={(event) => set({ includeCloud: event.target.checked })} /> Include paid frontier models as optional planners/overseers.
        </label>
      </Section>
    </>
  );
}
