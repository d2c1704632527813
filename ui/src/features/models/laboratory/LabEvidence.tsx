// The evidence matrix with its filters, and the promotion gates it backs.
import { useState } from "react";
import { formatDuration, shortModelName } from "../../../lib/format";
import type { LabReply } from "../../../api/modelLaboratory";
import type { LabActions } from "../sources/labActions";
import { LOCAL_PROVIDERS, cellAge, cellTone, type Promotion } from "./labRules";
import { rate } from "./labText";
import { Section } from "./Section";

const MATRIX_FILTERS: [string, string][] = [
  ["local", "local"],
  ["llama-server", "llama-server"],
  ["lm-studio", "LM Studio"],
  ["ollama", "Ollama"],
  ["all", "all"],
];

export function LabEvidence({
  lab,
  promotions,
  now,
  actions,
}: {
  lab: LabReply;
  promotions: Promotion[];
  now: number;
  actions: LabActions;
}) {
  const [filter, setFilter] = useState("local");
  const suites = lab.evidenceMatrix.suites;
  const keep = (provider: string) => (filter === "all" ? true : filter === "local" ? LOCAL_PROVIDERS.has(provider) : provider === filter);
  const rows = lab.evidenceMatrix.rows.filter((row) => keep(row.provider ?? ""));
  const stateOf = new Map(promotions.map((p) => [p.modelId, p.state]));
  const eligibility = lab.roleEligibility;
  const filtered = promotions.filter((p) => keep(p.provider));
  return (
    <>
      <Section
        title="Evidence Matrix"
        note={
          <>
            {rows.length} models{" "}
            <select aria-label="Provider filter" value={filter} onChange={(event) => setFilter(event.target.value)}>
              {MATRIX_FILTERS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </>
        }
      >
        <div className="lab-matrix">
          <div
            className="lab-matrix__grid"
            role="table"
            aria-label="Evidence matrix"
            style={{ gridTemplateColumns: "220px " + suites.map(() => "minmax(130px, 1fr)").join(" ") }}
          >
            <div role="row" style={{ display: "contents" }}>
              <span role="columnheader">model</span>
              {suites.map((suite) => (
                <span key={suite} role="columnheader">
                  {suite}
                </span>
              ))}
            </div>
            {rows.map((row, index) => {
              const cells = row.cells;
              const modelId = row.modelId ?? "";
              const model = row.model ?? modelId;
              return (
                <div key={modelId + index} role="row" style={{ display: "contents" }}>
                  <span role="rowheader">
                    {shortModelName(model)} <span className="lab-muted">{row.provider ?? ""}</span>{" "}
                    <span className="lab-muted">{stateOf.get(modelId) ?? "unmeasured"}</span>
                  </span>
                  {suites.map((suite) => {
                    const cell = cells.find((candidate) => candidate.suiteId === suite);
                    const tone = cellTone(cell);
                    const total = cell?.total ?? 0;
                    const runs = cell?.runs ?? 0;
                    return (
                      <span
                        key={suite}
                        role="cell"
                        className={"lab-cell lab-cell--" + tone}
                        title={
                          cell
                            ? model + " / " + suite + ": " + rate(cell.passRate) + " (" + (cell.passed ?? "0") + "/" + total + ")"
                            : undefined
                        }
                      >
                        {cell === undefined || total === 0 ? (
                          "unmeasured"
                        ) : (
                          <>
                            {rate(cell.passRate)} n={total} {cell.passed ?? "0"}/{total} · {runs} {runs === 1 ? "run" : "runs"}{" "}
                            {formatDuration(cell.avgDurationMs)} · {cellAge(cell, now)}
                          </>
                        )}
                      </span>
                    );
                  })}
                </div>
              );
            })}
          </div>
        </div>
      </Section>
      <Section title="Promotion Gates" note="evidence-backed roles">
        <ul>
          {filtered.map((promotion) => {
            const roles = eligibility.find((entry) => entry.modelId === promotion.modelId)?.roles ?? [];
            return (
              <li key={promotion.modelId}>
                {shortModelName(promotion.model)} <span className="lab-muted">{promotion.provider}</span> {promotion.state} n=
                {promotion.measuredTasks ?? "0"}{" "}
                {roles.map((role) => {
                  const name = role.role ?? "";
                  const eligible = role.eligible === true;
                  return (
                    <button
                      key={name}
                      type="button"
                      className={"button" + (eligible ? " lab-tone--green" : "")}
                      disabled={!eligible || actions.busy !== null}
                      title={role.reasons.join("; ")}
                      onClick={() =>
                        actions.setMessage(
                          promotion.modelId + " is eligible for " + name + "; routing writes are not enabled in this step.",
                        )
                      }
                    >
                      {eligible ? "Promote " + name : name}
                    </button>
                  );
                })}
              </li>
            );
          })}
        </ul>
      </Section>
    </>
  );
}
