import { memo, type KeyboardEvent } from "react";
import type { Run } from "../../api/runs";
import { deriveStatus, deriveSummary, formatPassRate, statusTone, tokenText } from "./runRules";

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function runIdOf(run: Run): string {
  return run.runId ?? "";
}

// Memoised on its props: a refresh that brings the same run, or a key in the search box, leaves the card alone.
export const RunCard = memo(function RunCard({
  run,
  current,
  onOpen: openById,
}: {
  run: Run;
  current: boolean;
  onOpen: (runId: string) => void;
}) {
  const onOpen = () => openById(runIdOf(run));
  const status = deriveStatus(run);
  const counts = deriveSummary(run);
  const hasTokens = run.inputTokens !== undefined || run.outputTokens !== undefined;
  function onKeyDown(event: KeyboardEvent) {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onOpen();
    }
  }
  const line = (label: string, value: string | undefined) =>
    value === undefined || value === "" ? null : (
      <span className="run-card__field">
        {label}
        {value}
      </span>
    );
  return (
    <div
      role="button"
      tabIndex={0}
      className={"run-card" + (current ? " run-card--open" : "")}
      aria-pressed={current}
      onClick={onOpen}
      onKeyDown={onKeyDown}
    >
      <div className="run-card__head">
        <span className={"status-dot status-dot--" + statusTone(status)} aria-hidden="true" />
        <span className="run-card__id">{run.runId ?? "—"}</span>
        <span className="run-card__status">{capitalised(status)}</span>
      </div>
      <div className="run-card__fields">
        {line("Project: ", run.projectId)}
        {line("Agent: ", run.agentType)}
        {line("Model: ", run.model)}
        {line("Phase: ", run.phase)}
        {hasTokens && (
          <span className="run-card__field">
            Tokens: {tokenText(run.inputTokens)} in / {tokenText(run.outputTokens)} out
          </span>
        )}
        <span className="run-card__field">Tasks: {counts.total}</span>
        <span className="run-card__field">
          Pass rate: {formatPassRate(counts)} ({counts.passed}/{counts.passed + counts.failed})
        </span>
        {line("Failure: ", run.failureCategory)}
      </div>
    </div>
  );
});
