// The run history's operator-evidence counters.
import type { OperatorEvidence } from "../../api/runs";
import { evidenceCounters } from "./runRules";

function codeList(codes: [string, number][]): string {
  return codes.map(([code, n]) => code + ": " + n).join(" · ");
}

export function OperatorEvidenceSection({ evidence }: { evidence: OperatorEvidence }) {
  const c = evidenceCounters(evidence);
  return (
    <section className="runs__section" aria-labelledby="runs-operator-evidence">
      <h2 id="runs-operator-evidence">Operator Evidence</h2>
      <p>
        Fingerprints: {c.withFingerprint}/{c.withEvidence}
      </p>
      <dl className="runs__counters">
        <div>
          <dt>Frontier only</dt>
          <dd>{c.decisions.frontier_only}</dd>
        </div>
        <div>
          <dt>Promoted lane</dt>
          <dd>{c.decisions.promoted_lane_selected}</dd>
        </div>
        <div>
          <dt>Config mismatch</dt>
          <dd>{c.decisions.configuration_mismatch}</dd>
        </div>
      </dl>
      {c.diagnosticAttempts > 0 && (
        <p>
          Diagnostics: {c.diagnosticAttempts} attempts / {c.diagnosticTasks} tasks
          {c.codes.length > 0 && " " + codeList(c.codes)}
        </p>
      )}
      {c.codesByModel.length > 0 && (
        <p>
          Model diagnostics:{" "}
          {c.codesByModel.map(([model, codes]) => model + ": " + codes.map(([code, n]) => code + ": " + n).join(", ")).join(" · ")}
        </p>
      )}
    </section>
  );
}
