// The campaign planner: a batch of benchmark jobs over models, suites and prompt profiles, capped.
import { useState } from "react";
import { queueCampaign } from "../../../api/modelLaboratory";
import { SelectField, TextField } from "../../../components/Field";
import { oneOf } from "../../../lib/choices";
import type { LabActions } from "../sources/labActions";
import { LAB_MODES, campaignBody, planCampaign, type CampaignChoice, type Promotion, type Suite } from "./labRules";
import { PROVIDER_LABELS } from "./labText";
import { Section } from "./Section";
import { present } from "../../../lib/present";

const SUITE_SCOPES: CampaignChoice["suiteScope"][] = ["all", "selected"];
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
const FIRST_CHOICE: CampaignChoice = {
  preset: "custom",
  modelScope: "unmeasured",
  provider: "lm-studio",
  suiteScope: "all",
  suiteId: "",
  promptProfileId: "baseline",
  mode: "triage",
  maxJobs: "20",
  includeCloud: false,
};

type Profile = { id: string; label: string };

export function LabCampaignPlanner({
  promotions,
  suites,
  profiles,
  actions,
}: {
  promotions: Promotion[];
  suites: Suite[];
  profiles: Profile[];
  actions: LabActions;
}) {
  const [choice, setChoice] = useState<CampaignChoice>(FIRST_CHOICE);
  const busy = actions.busy !== null;
  // The suite defaults to the first one once the data allows.
  const campaignSuite = choice.suiteId || suites[0]?.suiteId || "";
  const effective = { ...choice, suiteId: campaignSuite };
  const plan = planCampaign(promotions, suites, profiles.length, effective);
  const presetLabel = present(
    PRESETS.find(([value]) => value === choice.preset),
    "the " + choice.preset + " preset",
  )[1];
  const set = (patch: Partial<CampaignChoice>) => setChoice((current) => ({ ...current, ...patch }));
  return (
    <Section title="Campaign Planner" note="batch qualification">
      <div className="lab-row">
        <SelectField
          label="Preset"
          value={choice.preset}
          options={PRESETS.map(([value, label]) => ({ value, label }))}
          onChange={(event) => {
            const chosen = oneOf(
              PRESETS.map(([value]) => value),
              event.target.value,
            );
            if (chosen !== undefined) set({ preset: chosen });
          }}
        />
        <SelectField
          label="Models"
          value={choice.modelScope}
          options={SCOPES.map(([value, label]) => ({ value, label }))}
          onChange={(event) => {
            const chosen = oneOf(
              SCOPES.map(([value]) => value),
              event.target.value,
            );
            if (chosen !== undefined) set({ modelScope: chosen });
          }}
        />
        <SelectField
          label="Provider"
          value={choice.provider}
          disabled={choice.modelScope !== "provider"}
          options={Object.entries(PROVIDER_LABELS).map(([value, label]) => ({ value, label }))}
          onChange={(event) => set({ provider: event.target.value })}
        />
        <SelectField
          label="Suites"
          value={choice.suiteScope}
          options={[
            { value: "all", label: "all suites" },
            { value: "selected", label: "selected suite" },
          ]}
          onChange={(event) => {
            const chosen = oneOf(SUITE_SCOPES, event.target.value);
            if (chosen !== undefined) set({ suiteScope: chosen });
          }}
        />
        <SelectField
          label="Suite"
          value={campaignSuite}
          disabled={choice.suiteScope !== "selected"}
          options={suites.map((s) => s.suiteId)}
          onChange={(event) => set({ suiteId: event.target.value })}
        />
        <SelectField
          label="Prompt"
          value={choice.promptProfileId}
          disabled={choice.preset === "prompt-ab"}
          options={profiles.map((p) => ({ value: p.id, label: p.label }))}
          onChange={(event) => set({ promptProfileId: event.target.value })}
        />
        <SelectField
          label="Campaign mode"
          value={choice.mode}
          options={LAB_MODES}
          onChange={(event) => set({ mode: event.target.value })}
        />
        <TextField
          label="Max Jobs"
          type="number"
          min={1}
          max={100}
          value={choice.maxJobs}
          onChange={(event) => set({ maxJobs: event.target.value })}
        />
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
                    present(plan.maxJobs, "the campaign's job limit"),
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
        This {presetLabel} campaign plans {plan.planned} local benchmark job(s) across {plan.models.length} model(s) and{" "}
        {plan.suites.length} suite(s)
        {choice.preset === "prompt-ab" ? " with " + plan.multiplier + " prompt profiles" : ""}. The queue cap will submit {plan.submitted}.
      </p>
      <label className="check">
        <input type="checkbox" checked={choice.includeCloud} onChange={(event) => set({ includeCloud: event.target.checked })} /> Include
        paid frontier models as optional planners/overseers.
      </label>
    </Section>
  );
}
