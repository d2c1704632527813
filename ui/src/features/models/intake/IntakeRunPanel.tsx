// The intake run's panel: its state, the model being benchmarked, and each result as a bar.
import { Link } from "react-router";
import type { IntakeRun } from "../../../api/models";
import { Alert } from "../../../components/Alert";
import { dominatedText, loadingModelsText, resultBar, runStateText } from "./intakeRules";

export function IntakeRunPanel({ run }: { run: IntakeRun }) {
  const results = run.results ?? [];
  const dominated = dominatedText(run);
  return (
    <section className="models__section intake-run" aria-label="Intake run">
      <h2 className="models__section-title">
        Intake run <span className="intake-run__state">{runStateText(run)}</span>
      </h2>
      {run.state === "running" && run.currentModel !== undefined && run.currentModel !== "" && (
        <p className="intake-run__current">
          benchmarking {run.currentModel}
          {run.currentSuite !== undefined && run.currentSuite !== "" && " · " + run.currentSuite}…
        </p>
      )}
      {run.error !== undefined && run.error !== "" && <Alert tone="error">{run.error}</Alert>}
      {results.length > 0 && (
        <ul className="intake-run__results" aria-label="Intake results">
          {results.map((result, index) => {
            const bar = resultBar(result);
            return (
              <li key={index} className="intake-result">
                <span className="intake-result__model">{bar.model}</span>
                <span className="intake-result__suite">{bar.suite}</span>
                <span className="intake-result__track">
                  <span className={"intake-result__bar intake-result__bar--" + bar.tone} style={{ width: bar.widthPercent + "%" }} />
                </span>
                <span className="intake-result__figures">{bar.figures}</span>
              </li>
            );
          })}
        </ul>
      )}
      {run.state === "running" && results.length === 0 && <p className="models__muted">{loadingModelsText(run)}</p>}
      {run.state === "done" && (
        <p className="intake-run__done">
          Map updated. <Link to="/leaderboard">→ Leaderboard</Link> <Link to="/coverage">→ Coverage</Link>
          {dominated !== null && <span className="intake-run__dominated"> {dominated}</span>}
        </p>
      )}
    </section>
  );
}
