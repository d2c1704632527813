// The launchers: the agentic and frontier gates, the single benchmark and the campaign planner.
import { useState } from "react";
import { queueAgenticGate, queueCampaign, queueFrontierCheck, runBenchmark, type LabReply } from "../../../api/modelLaboratory";
import { SelectField, TextField } from "../../../components/Field";
import { LongSelect } from "../../../components/LongSelect";
import { shortModelName } from "../../../lib/format";
import type { LabActions } from "../sources/labActions";
import { campaignBody, frontierModels, isAgenticSuite, jobsWord, localModels, planCampaign, suitesOf, type CampaignChoice, type Promotion } from "./labRules";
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

export function Launchers({ lab, promotions, actions }: { lab: LabReply; promotions: Promotion[]; actions: LabActions }) {
  const suites = suitesOf(lab);
  const profiles = lab.promptProfiles.map((p) => ({ id: p.id ?? "", label: p.label ?? p.id ?? "" }));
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
                  const { n } = await queueAgenticGate(agentic!.suiteId, local.length);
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
                  const { n } = await queueFrontierCheck();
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
            <LongSelect
              className="field__input"
              value={modelId}
              options={promotions.map((p) => ({ value: p.modelId, label: p.modelId + " · " + shortModelName(p.model) }))}
              onChange={(event) => setLauncher({ ...launcher, modelId: event.target.value })}
            />
          </label>
          <SelectField
            label="Suite"
            value={suiteId}
            options={suites.map((s) => ({ value: s.suiteId, label: s.suiteId + " · " + s.taskCount + " tasks" }))}
            onChange={(event) => setLauncher({ ...launcher, suiteId: event.target.value })}
          />
          <SelectField label="Mode" value={launcher.mode} options={MODES} onChange={(event) => setLauncher({ ...launcher, mode: event.target.value })} />
          <button
            type="button"
            className="button button--primary"
            disabled={busy || modelId === "" || suiteId === ""}
            onClick={() =>
              void actions.run(
                "benchmark",
                () => runBenchmark(launcher.mode, modelId, suiteId),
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
          <SelectField label="Preset" value={choice.preset} options={PRESETS.map(([value, label]) => ({ value, label }))} onChange={(event) => set({ preset: event.target.value as CampaignChoice["preset"] })} />
          <SelectField
            label="Models"
            value={choice.modelScope}
            options={SCOPES.map(([value, label]) => ({ value, label }))}
            onChange={(event) => set({ modelScope: event.target.value as CampaignChoice["modelScope"] })}
          />
          <SelectField
            label="Provider"
            value={choice.provider}
            disabled={choice.modelScope !== "provider"}
            options={["llama-server", "lm-studio", "ollama"].map((value) => ({ value, label: PROVIDER_LABELS[value]! }))}
            onChange={(event) => set({ provider: event.target.value })}
          />
          <SelectField
            label="Suites"
            value={choice.suiteScope}
            options={[
              { value: "all", label: "all suites" },
              { value: "selected", label: "selected suite" },
            ]}
            onChange={(event) => set({ suiteScope: event.target.value as CampaignChoice["suiteScope"] })}
          />
          <SelectField label="Suite" value={campaignSuite} disabled={choice.suiteScope !== "selected"} options={suites.map((s) => s.suiteId)} onChange={(event) => set({ suiteId: event.target.value })} />
          <SelectField
            label="Prompt"
            value={choice.promptProfileId}
            disabled={choice.preset === "prompt-ab"}
            options={profiles.map((p) => ({ value: p.id, label: p.label }))}
            onChange={(event) => set({ promptProfileId: event.target.value })}
          />
          <SelectField label="Campaign mode" value={choice.mode} options={MODES} onChange={(event) => set({ mode: event.target.value })} />
          <TextField label="Max Jobs" type="number" min={1} max={100} value={choice.maxJobs} onChange={(event) => set({ maxJobs: event.target.value })} />
          <button
            type="button"
            className="button button--primary"
            disabled={busy || plan.submitted < 1 || plan.maxJobs === null}
            onClick={() =>
              void actions.run(
                "campaign",
                async () => {
                  const { n, requested } = await queueCampaign(
                    campaignBody(
                      effective,
                      profiles.map((p) => p.id),
                      plan.maxJobs!,
                    ),
                    "Campaign queue failed",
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
