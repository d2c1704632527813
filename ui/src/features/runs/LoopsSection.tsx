// The run history's agentic loops, each with its tasks.
import { memo } from "react";
import type { LoopTaskRecord, LoopWithTasks } from "../../api/runs";
import { VirtualRows } from "../../components/VirtualRows";
import { statusTone } from "./runRules";

function taskName(task: LoopTaskRecord): string {
  const title = task.title ?? "";
  return title !== "" ? title : (task.taskId ?? "");
}

export function LoopsSection({ loops }: { loops: LoopWithTasks[] }) {
  return (
    <section className="runs__section" aria-labelledby="runs-loops">
      <h2 id="runs-loops">Agentic Loops</h2>
      <VirtualRows
        items={loops}
        label="Agentic Loops"
        className="runs__loops"
        rowClassName="runs__loop"
        rowHeight={60}
        gap={8}
        rowKey={(entry, index) => (entry.loop.id ?? "") + "\u0000" + index}
        render={(entry) => <LoopEntry entry={entry} />}
      />
    </section>
  );
}

// Memoised on its loop: a refresh that brings the same loop and task records leaves it alone.
const LoopEntry = memo(function LoopEntry({ entry: { loop, completedTasks } }: { entry: LoopWithTasks }) {
  const plans = loop.reconnaissancePlans;
  const subtasks = loop.subtaskIds.length;
  return (
    <>
      <div>
        <span className={"status-dot status-dot--" + statusTone(loop.status ?? "")} aria-hidden="true" />{" "}
        <strong>{loop.title ?? ""}</strong> <span>{loop.status ?? ""}</span>
      </div>
      <div>
        Tasks: {subtasks} · Run: {loop.runId ?? "—"}
        {loop.stopReason !== undefined && loop.stopReason !== "" && " · Stop: " + loop.stopReason}
      </div>
      {completedTasks
        .filter((task) => task.status === "running")
        .map((task, i) => (
          <div key={"running" + i}>Current task: {taskName(task)}</div>
        ))}
      {completedTasks
        .filter((task) => task.status === "fail" || task.status === "failed")
        .map((task, i) => (
          <div key={"blocked" + i}>Blocked task: {taskName(task)}</div>
        ))}
      {plans.length > 0 && (
        <div>
          Recon plans: {plans.length} ·{" "}
          {plans
            .map(
              (plan) =>
                (plan.provider ?? "") + " (" + (plan.status ?? "") + (plan.reviewRequired === true ? ", review required" : "") + ")",
            )
            .join(", ")}
        </div>
      )}
    </>
  );
});
