// The roadmap: the routing profile promotion and the lab's next steps.
import { useState } from "react";
import { postRoutingProfile } from "../../../api/modelLaboratory";
import { shortModelName } from "../../../lib/format";
import { toText } from "../../../lib/text";
import type { LabActions } from "../sources/labActions";
import { deltaText, frontierLift, promptGains, textsOf } from "./labRules";
import { isRecord, recordsOf } from "../../../lib/readers";
import { JsonView } from "../../../components/JsonView";
import { rate, Section } from "./labParts";

export function Roadmap({ raw, actions }: { raw: Record<string, unknown>; actions: LabActions }) {
  const progress = isRecord(raw.matrixProgress) ? raw.matrixProgress : {};
  const roles = recordsOf(raw.roleRecommendations);
  const gates = isRecord(raw.autonomyGates) ? raw.autonomyGates : {};
  const local = isRecord(gates.localAutonomy) ? gates.localAutonomy : {};
  const thresholds = isRecord(gates.thresholds) ? gates.thresholds : {};
  const escalation = recordsOf(gates.frontierEscalation);
  const gains = promptGains(raw);
  const lifts = frontierLift(raw);
  const preview = isRecord(raw.routingProfilePreview) ? raw.routingProfilePreview : {};
  const satisfied = new Set(textsOf(local.satisfiedRoles));
  const excluded = recordsOf(raw.excludedModels);
  const [diff, setDiff] = useState<string | null>(null);
  const busy = actions.busy !== null;
  const ready = preview.ready === true;
  const routing = (apply: boolean) =>
    actions.run(
      apply ? "promote" : "diff",
      async () => {
        const reply = await postRoutingProfile(apply);
        const promotion = isRecord(reply.promotion) ? reply.promotion : {};
        setDiff(promotion.diff === undefined ? null : toText(promotion.diff));
        const name = toText(promotion.profileName) || "routing";
        return promotion.applied === true ? "Promoted " + name + " profile." : "Previewed " + name + " profile.";
      },
      { fallback: "Routing profile promotion failed" },
    );
  return (
    <Section title="Agentic Roadmap" note="local execution, optional frontier oversight">
      <div className="lab-grid">
        <div>
          <h3>Matrix Progress</h3>
          <p>
            Local measured {toText(progress.localMeasuredCells, "0")}/{toText(progress.localTotalCells, "0")}
          </p>
          <p>Local open {toText(progress.localOpenCells, "0")}</p>
          <p>
            All measured {toText(progress.measuredCells, "0")}/{toText(progress.totalCells, "0")}
          </p>
        </div>
        <div>
          <h3>Recommended Roles</h3>
          {roles.length === 0 ? (
            <p>No role winners yet.</p>
          ) : (
            <ul className="lab-chips">
              {roles.map((role, index) => (
                <li key={index} className="lab-chip">
                  <span className={role.required === true ? "lab-tone--cyan" : "lab-tone--amber"}>{toText(role.role)}</span> {toText(role.modelId)} · {rate(role.passRate)}
                  {typeof role.promptProfileId === "string" && role.promptProfileId !== "baseline" && role.promptProfileId !== "" && " · " + role.promptProfileId}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div>
          <h3>Autonomy Gates</h3>
          <p className={local.ready === true ? "lab-tone--green" : "lab-tone--amber"}>{local.ready === true ? "routine local ready" : "collect more data"}</p>
          <p>
            Local autonomy {rate(local.passRateFloor)} · n&gt;={toText(local.minTasksPerRequiredRole, "0")}
          </p>
          <p>
            {textsOf(local.requiredRoles).map((role) => (
              <span key={role} className={satisfied.has(role) ? "lab-tone--green" : "lab-tone--muted"}>
                {role}{" "}
              </span>
            ))}
          </p>
          {textsOf(local.reasons).map((reason, index) => (
            <p key={index} className="lab-muted">
              {reason}
            </p>
          ))}
          <p>
            Frontier escalation lift&gt;={rate(thresholds.frontierMinDelta)} · frontier&gt;={rate(thresholds.frontierMinPassRate)}
          </p>
          {escalation.length === 0 ? (
            <p>Run Frontier Check to decide where paid oversight is worth using.</p>
          ) : (
            <ul>
              {escalation.slice(0, 4).map((entry, index) => (
                <li key={index}>
                  {toText(entry.suiteId)}{" "}
                  <span className={entry.decision === "use-frontier" ? "lab-tone--amber" : entry.decision === "local-only" ? "lab-tone--green" : ""}>{toText(entry.decision)}</span>{" "}
                  {deltaText(entry.delta)}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div>
          <h3>Prompt Gains</h3>
          <p className="lab-muted">{gains.length} measured model/suite pairs</p>
          {gains.length === 0 ? (
            <p>Run a Prompt A/B campaign to compare tuned prompts against baseline.</p>
          ) : (
            gains.map((gain, index) => {
              const best = isRecord(gain.best) ? gain.best : {};
              const baseline = isRecord(gain.baseline) ? gain.baseline : {};
              return (
                <div key={index} className="lab-stat">
                  <strong>{shortModelName(toText(gain.model ?? gain.modelId))}</strong> {toText(gain.suiteId)} · {toText(best.promptProfileId)} {deltaText(gain.delta)}
                  <div className="lab-muted">
                    baseline {rate(baseline.passRate)} · best {rate(best.passRate)} · n={toText(best.total, "0")}
                  </div>
                </div>
              );
            })
          )}
        </div>
        <div>
          <h3>Frontier Lift</h3>
          <p className="lab-muted">{lifts.length} hard-suite comparisons</p>
          {lifts.length === 0 ? (
            <p>Queue Frontier Check to compare paid overseers against the best local evidence.</p>
          ) : (
            lifts.map((lift, index) => {
              const side = (value: unknown, name: string) => {
                const entry = isRecord(value) ? value : null;
                return name + " " + (entry ? rate(entry.passRate) : "n/a") + " · " + (entry ? toText(entry.modelId, "none") : "none");
              };
              return (
                <div key={index} className="lab-stat">
                  <strong>{toText(lift.suiteId)}</strong> {deltaText(lift.delta)}
                  <div className="lab-muted">{side(lift.local, "local")}</div>
                  <div className="lab-muted">{side(lift.frontier, "frontier")}</div>
                </div>
              );
            })
          )}
        </div>
        <div>
          <h3>Routing Profile Preview</h3>
          <div className="lab-row">
            <button type="button" className="button" disabled={busy} onClick={() => void routing(false)}>
              Diff
            </button>
            <button
              type="button"
              className="button button--primary"
              disabled={busy || !ready}
              title={ready ? "Write local-agentic profile" : textsOf(preview.warnings).join("; ")}
              onClick={() => void routing(true)}
            >
              Promote
            </button>
          </div>
          <p className={ready ? "lab-tone--green" : ""}>{toText(preview.profileName)}</p>
          {recordsOf(preview.selectedRoles).length === 0 ? (
            <p>No local role winners yet.</p>
          ) : (
            recordsOf(preview.selectedRoles).map((role, index) => (
              <div key={index} className="lab-stat">
                {toText(role.domain)} {toText(role.contextDepth)} {toText(role.modelId)} {rate(role.passRate)} · n={toText(role.measuredTasks, "0")}
              </div>
            ))
          )}
          {textsOf(preview.warnings).map((warning, index) => (
            <p key={index} className="lab-tone--amber">
              {warning}
            </p>
          ))}
          {preview.profile !== undefined && <JsonView className="lab-muted" value={preview.profile} />}
          {diff !== null && <pre aria-label="Routing profile diff">{diff}</pre>}
        </div>
      </div>
      {excluded.length > 0 && <p>Excluded from chat/edit campaigns: {excluded.map((entry) => toText(entry.modelId) + " (" + toText(entry.reason) + ")").join(", ")}</p>}
    </Section>
  );
}
