// The roadmap: the routing profile promotion and the lab's next steps.
import type { FrontierComparison, LabReply } from "../../../api/modelLaboratory";
import { shortModelName } from "../../../lib/format";
import type { LabActions } from "../sources/labActions";
import { deltaText, frontierLift, promptGains } from "./labRules";
import { rate } from "./labText";
import { Section } from "./Section";
import { LabRoutingPreview } from "./LabRoutingPreview";

const side = (entry: FrontierComparison["local"], name: string) =>
  name + " " + (entry ? rate(entry.passRate) : "n/a") + " · " + (entry ? (entry.modelId ?? "none") : "none");

export function LabRoadmap({ lab, actions }: { lab: LabReply; actions: LabActions }) {
  const progress = lab.matrixProgress;
  const roles = lab.roleRecommendations;
  const { localAutonomy: local, thresholds, frontierEscalation: escalation } = lab.autonomyGates;
  const gains = promptGains(lab.promptComparisons);
  const lifts = frontierLift(lab.frontierComparisons);
  const satisfied = new Set(local.satisfiedRoles);
  const excluded = lab.excludedModels;
  return (
    <Section title="Agentic Roadmap" note="local execution, optional frontier oversight">
      <div className="lab-grid">
        <div>
          <h3>Matrix Progress</h3>
          <p>
            Local measured {progress.localMeasuredCells ?? "0"}/{progress.localTotalCells ?? "0"}
          </p>
          <p>Local open {progress.localOpenCells ?? "0"}</p>
          <p>
            All measured {progress.measuredCells ?? "0"}/{progress.totalCells ?? "0"}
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
                  <span className={role.required === true ? "lab-tone--cyan" : "lab-tone--amber"}>{role.role ?? ""}</span>{" "}
                  {role.modelId ?? ""} · {rate(role.passRate)}
                  {role.promptProfileId !== undefined &&
                    role.promptProfileId !== "baseline" &&
                    role.promptProfileId !== "" &&
                    " · " + role.promptProfileId}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div>
          <h3>Autonomy Gates</h3>
          <p className={local.ready === true ? "lab-tone--green" : "lab-tone--amber"}>
            {local.ready === true ? "routine local ready" : "collect more data"}
          </p>
          <p>
            Local autonomy {rate(local.passRateFloor)} · n&gt;={local.minTasksPerRequiredRole ?? "0"}
          </p>
          <p>
            {local.requiredRoles.map((role) => (
              <span key={role} className={satisfied.has(role) ? "lab-tone--green" : "lab-tone--muted"}>
                {role}{" "}
              </span>
            ))}
          </p>
          {local.reasons.map((reason, index) => (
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
                  {entry.suiteId ?? ""}{" "}
                  <span
                    className={
                      entry.decision === "use-frontier" ? "lab-tone--amber" : entry.decision === "local-only" ? "lab-tone--green" : ""
                    }
                  >
                    {entry.decision ?? ""}
                  </span>{" "}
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
            gains.map((gain, index) => (
              <div key={index} className="lab-stat">
                <strong>{shortModelName(gain.model ?? gain.modelId ?? "")}</strong> {gain.suiteId ?? ""} ·{" "}
                {gain.best?.promptProfileId ?? ""} {deltaText(gain.delta)}
                <div className="lab-muted">
                  baseline {rate(gain.baseline?.passRate)} · best {rate(gain.best?.passRate)} · n={gain.best?.total ?? "0"}
                </div>
              </div>
            ))
          )}
        </div>
        <div>
          <h3>Frontier Lift</h3>
          <p className="lab-muted">{lifts.length} hard-suite comparisons</p>
          {lifts.length === 0 ? (
            <p>Queue Frontier Check to compare paid overseers against the best local evidence.</p>
          ) : (
            lifts.map((lift, index) => (
              <div key={index} className="lab-stat">
                <strong>{lift.suiteId ?? ""}</strong> {deltaText(lift.delta)}
                <div className="lab-muted">{side(lift.local, "local")}</div>
                <div className="lab-muted">{side(lift.frontier, "frontier")}</div>
              </div>
            ))
          )}
        </div>
        <LabRoutingPreview preview={lab.routingProfilePreview} actions={actions} />
      </div>
      {excluded.length > 0 && (
        <p>
          Excluded from chat/edit campaigns: {excluded.map((entry) => (entry.modelId ?? "") + " (" + (entry.reason ?? "") + ")").join(", ")}
        </p>
      )}
    </Section>
  );
}
