import { memo } from "react";
import type { LiveFeed } from "../../api/live";
import { VirtualTable } from "../../components/VirtualRows";
import { rowId, stageClock, timeOfDay, toolBudget, type Selection } from "./liveRules";
import { pickHandlers, pickedRowProps } from "./pick";

const VERDICT_TONE: Record<string, string> = { progressing: "good", watching: "muted", "would cut": "bad" };

function Bar({ label, percent, text }: { label: string; percent: number; text: string }) {
  return (
    <div className="live__bar">
      <div className="live__bar-label">
        <span>{label}</span>
        <span className="mono">{text}</span>
      </div>
      <div className="live__bar-track" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div className={"live__bar-fill" + (percent > 85 ? " live__bar-fill--hot" : "")} style={{ width: percent + "%" }} />
      </div>
    </div>
  );
}

// Memoised: a refresh that brings the same feed leaves the lists alone.
export const LiveList = memo(function LiveList({
  feed,
  selection,
  onPick,
}: {
  feed: LiveFeed | undefined;
  selection: Selection | null;
  onPick: (id: string) => void;
}) {
  if (feed === undefined) return null;
  const current = selection !== null && !selection.archived ? selection.id : null;
  return (
    <>
      <h2 className="live__heading">Running now</h2>
      {feed.running.length === 0 ? (
        <p className="live__empty">
          No active jobs are reported by the REZ trace feed. Corvane provider lanes and configured LAN GPU inventory are shown above.
        </p>
      ) : (
        <div className="live__cards">
          {feed.running.map((row, index) => {
            const id = rowId(row);
            const verdict = row.preview?.verdict ?? "";
            const stage = row.stage ?? "";
            const clock = stageClock(row);
            const budget = toolBudget(row);
            return (
              <div
                key={id + "\u0000" + index}
                className={"live-card" + (current === id ? " live-card--current" : "")}
                role="button"
                aria-label={"Running job " + (row.id ?? "")}
                aria-pressed={current === id}
                {...pickHandlers(() => onPick(id))}
              >
                <div className="live-card__head">
                  <strong className="mono">{row.id ?? ""}</strong>
                  <span className={"live__badge" + (stage === "repair" ? " live__badge--repair" : "")}>{stage}</span>
                  <span className={"live__verdict live__tone--" + (VERDICT_TONE[verdict] ?? "muted")}>{verdict}</span>
                </div>
                <div className="live-card__reason">
                  {row.preview?.reason ?? ""} · {row.model ?? ""}
                </div>
                <Bar label="Stage clock" {...clock} />
                <Bar label="Tool calls" {...budget} />
                <div className="live-card__tiles">
                  <div>
                    <span>Tool now</span>
                    <strong>{row.currentTool || "–"}</strong>
                  </div>
                  <div>
                    <span>Edit applied</span>
                    <strong>{row.edited === true ? "yes" : "no"}</strong>
                  </div>
                  <div>
                    <span>Out tokens</span>
                    <strong>{row.outputTokens ?? "–"}</strong>
                  </div>
                </div>
              </div>
            );
          })}
        </div>
      )}
      <h2 className="live__heading">Recent jobs</h2>
      <VirtualTable
        className="data-table live__table"
        label="Recent jobs"
        items={feed.recent}
        rowHeight={30}
        rowKey={(row, index) => rowId(row) + "\u0000" + index}
        head={
          <tr>
            <th>Started</th>
            <th>Stage</th>
            <th>Ended on</th>
            <th>Wall s</th>
            <th>Calls</th>
            <th>tok/s</th>
          </tr>
        }
        rowProps={(row) => pickedRowProps(rowId(row), current, onPick)}
        render={(row) => {
          const ended = row.stopReason || row.status || "";
          return (
            <>
              <td className="mono">{timeOfDay(row.startedAt)}</td>
              <td>{row.stage ?? ""}</td>
              <td className={ended === "verified_tool" ? "live__verified" : undefined}>{ended}</td>
              <td>{row.wallSeconds ?? "–"}</td>
              <td>{row.toolCalls ?? ""}</td>
              <td>{row.tokPerSec ?? "–"}</td>
            </>
          );
        }}
      />
    </>
  );
});
