import { useQuery } from "@tanstack/react-query";
import { Cloud, Cpu } from "lucide-react";
import { memo, useCallback, useRef } from "react";
import { runsQueries, type Run, type TaskEvidence } from "../../api/runs";
import { Busy } from "../../components/Busy";
import { VirtualRows } from "../../components/VirtualRows";
import { formatCents } from "../../lib/format";
import { TaskChart } from "./TaskChart";
import { deriveSummary, estimateCostCents, formatPassRate, isCloudModel, taskModel, tokenText } from "./runRules";
import { localNumber } from "../../lib/localFormat";

type PanelProps = {
  runId: string;
  /** Null while the run loads. */
  run: Run | null;
  expanded: ReadonlySet<string>;
  onToggleTask: (taskId: string) => void;
  onClose: () => void;
};

export function RunEvidencePanel({ runId, run, expanded, onToggleTask, onClose }: PanelProps) {
  return (
    <section className="runs__section run-evidence" aria-labelledby="run-evidence-title">
      <header className="run-evidence__header">
        <h2 id="run-evidence-title">Run Evidence: {runId}</h2>
        <button type="button" className="button" onClick={onClose}>
          Close
        </button>
      </header>
      {run === null ? (
        <Busy label="Loading task evidence…" />
      ) : (
        <RunEvidenceBody runId={runId} run={run} expanded={expanded} onToggleTask={onToggleTask} />
      )}
    </section>
  );
}

function RunEvidenceBody({
  runId,
  run,
  expanded,
  onToggleTask,
}: {
  runId: string;
  run: Run;
  expanded: ReadonlySet<string>;
  onToggleTask: (taskId: string) => void;
}) {
  const c = deriveSummary(run);
  const tasks = run.tasks ?? [];
  const latestToggle = useRef(onToggleTask);
  latestToggle.current = onToggleTask;
  const onToggle = useCallback((taskId: string) => latestToggle.current(taskId), []);
  return (
    <>
      <div className="run-evidence__tiles">
        <Tile
          label="Task pass rate"
          value={formatPassRate(c)}
          note={c.passed + " passed / " + (c.passed + c.failed) + " pass-fail outcomes"}
        />
        <Tile
          label="Outcomes"
          value={c.total + " tasks"}
          note={`${c.failed} failed · ${c.escalated} escalated · ${c.canceled} canceled · ${c.pending} pending`}
        />
        <Tile label="Input tokens" value={tokenText(run.inputTokens)} />
        <Tile label="Output tokens" value={tokenText(run.outputTokens)} />
      </div>
      {tasks.length === 0 ? (
        <p>No task evidence recorded.</p>
      ) : (
        <VirtualRows
          items={tasks}
          label="Task evidence"
          className="run-evidence__tasks"
          rowClassName="run-task"
          rowHeight={190}
          gap={8}
          rowKey={(task, index) => (task.taskId ?? "") + "\u0000" + index}
          render={(task) => <TaskEntry runId={runId} task={task} open={expanded.has(task.taskId ?? "")} onToggle={onToggle} />}
        />
      )}
      <TaskChart tasks={tasks} />
    </>
  );
}

function Tile({ label, value, note }: { label: string; value: string; note?: string }) {
  return (
    <div className="run-evidence__tile">
      <div className="run-evidence__tile-label">{label}</div>
      <div className="run-evidence__tile-value">{value}</div>
      {note !== undefined && <div className="run-evidence__tile-note">{note}</div>}
    </div>
  );
}

function ModelName({ model }: { model: string | null }) {
  if (model === null) return <span className="model-marker model-marker--local">unknown</span>;
  const cloud = isCloudModel(model);
  const Icon = cloud ? Cloud : Cpu;
  return (
    <span className={"model-marker model-marker--" + (cloud ? "cloud" : "local")} title={cloud ? "Cloud model" : "Local model"}>
      <Icon size={12} aria-hidden="true" /> {model}
    </span>
  );
}

// Memoised on its props: expanding one task or a key elsewhere leaves the other tasks alone.
const TaskEntry = memo(function TaskEntry({
  runId,
  task,
  open,
  onToggle,
}: {
  runId: string;
  task: TaskEvidence;
  open: boolean;
  onToggle: (taskId: string) => void;
}) {
  const model = taskModel(task);
  const usage = task.usage ?? {};
  const evidence = task.evidence ?? {};
  const inputTokens = usage.totalInputTokens ?? 0;
  const outputTokens = usage.outputTokens ?? 0;
  const cost = model === null ? null : estimateCostCents(model, inputTokens, outputTokens);
  const fingerprint = evidence.evidenceFingerprint ?? "";
  const ladder = evidence.routing?.ladderEvents ?? [];
  const checks = evidence.verification?.commands ?? [];
  const closeout = task.autonomousCloseout ?? null;
  const reasons = closeout?.reasons ?? [];
  const promotion = task.autonomousPromotionDecision ?? "";
  return (
    <>
      <div className="run-task__head">
        <strong>{task.title ?? task.taskId ?? ""}</strong> <span className="run-task__status">{task.status ?? ""}</span>{" "}
        <ModelName model={model} />
        <button type="button" className="button button--small" aria-expanded={open} onClick={() => onToggle(task.taskId ?? "")}>
          {open ? "Hide execution details" : "Show execution details"}
        </button>
      </div>
      {open && <ObservabilityBlock runId={runId} taskId={task.taskId ?? ""} />}
      <div className="run-task__lines">
        <div>Promotion: {promotion !== "" ? promotion : "not recorded"}</div>
        <div>Fingerprint: {fingerprint !== "" ? fingerprint.slice(0, 12) : "not recorded"}</div>
        <div>Verification: {evidence.verification?.passed === true ? "passed" : "not passed"}</div>
        <div>
          Tokens: {localNumber(inputTokens)} in / {localNumber(outputTokens)} out
        </div>
        {model !== null && <div>Est. cost: {formatCents(cost)}</div>}
        <div>
          Usage: fresh {localNumber(usage.freshInputTokens ?? 0)} · cache-write {localNumber(usage.cacheCreatedTokens ?? 0)} · cache-read{" "}
          {localNumber(usage.cacheReadTokens ?? 0)} · output {localNumber(outputTokens)}
        </div>
        {task.routingReason !== undefined && task.routingReason !== "" && <div>Route: {task.routingReason}</div>}
        {ladder.length > 0 && (
          <div>Escalation: {ladder.map((e) => `${e.event ?? ""} ${e.modelId ?? ""} (${e.reason ?? ""})`).join(" → ")}</div>
        )}
        {checks.length > 0 && <div>Checks: {checks.map((check) => `${check.command ?? ""} (${check.status ?? ""})`).join(", ")}</div>}
        {closeout !== null && (
          <div>
            <span className={closeout.decision === "accepted" ? "run-task__closeout--accepted" : undefined}>
              Closeout: {closeout.decision ?? ""}
            </span>{" "}
            {reasons.length > 0 ? reasons.join("; ") : "all required checks passed"}
            {closeout.checkedAt !== undefined && closeout.checkedAt !== "" && " · checked " + closeout.checkedAt}
          </div>
        )}
      </div>
    </>
  );
});

function ObservabilityBlock({ runId, taskId }: { runId: string; taskId: string }) {
  const query = useQuery(runsQueries.observability(runId, taskId));
  const data = query.data;
  if (data === undefined) return <Busy label="Loading execution timeline…" />;
  if (data.error !== undefined) return <p className="run-task__observability-error">Observability unavailable: {data.error}</p>;
  if (data.events.length === 0 && data.spans.length === 0) return <p>No observability records.</p>;
  return (
    <div className="run-task__observability">
      {data.events.length > 0 && (
        <div>
          <h4>Execution timeline</h4>
          <VirtualRows
            items={data.events}
            label="Execution timeline"
            rowKey={(event, index) => (event.eventId ?? "") + "\u0000" + index}
            render={(event) => (
              <>
                {event.phase ?? ""} {event.status ?? ""} {event.occurredAt ?? ""}
                {event.attempt !== undefined && " attempt " + event.attempt}
                {event.reason !== undefined && event.reason !== "" && " " + event.reason}
              </>
            )}
          />
        </div>
      )}
      {data.spans.length > 0 && (
        <div>
          <h4>Model calls</h4>
          <ul aria-label="Model calls">
            {data.spans.map((span, index) => {
              const attributes = span.attributes ?? {};
              return (
                <li key={(span.spanId ?? "") + "\u0000" + index}>
                  {span.operation === "model.complete" ? "Model completion" : (span.operation ?? "")} {span.status ?? ""}{" "}
                  {span.durationMs ?? "—"} ms
                  {attributes.provider !== undefined && " Provider: " + attributes.provider}
                  {attributes.model !== undefined && " Model: " + attributes.model}
                  {attributes.purpose !== undefined && " Purpose: " + attributes.purpose}
                </li>
              );
            })}
          </ul>
        </div>
      )}
    </div>
  );
}
