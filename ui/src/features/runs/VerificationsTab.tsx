import { useQuery } from "@tanstack/react-query";
import { verificationsQueries } from "../../api/verifications";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { VirtualTable } from "../../components/VirtualRows";
import { secondsText, verdictLabel, verificationSummary } from "./tabRules";
import { messageOf } from "../../lib/readers";

export function VerificationsTab() {
  const query = useQuery(verificationsQueries.list);
  const runs = query.data;
  if (query.isError && runs === undefined) {
    return (
      <div className="page verifications">
        <Alert tone="error">{messageOf(query.error, "Could not load verification runs")}</Alert>
      </div>
    );
  }
  if (runs === undefined)
    return (
      <div className="page verifications">
        <Busy label="Loading verification runs…" />
      </div>
    );
  if (runs.length === 0)
    return (
      <div className="page verifications">
        <p>No verification runs yet.</p>
      </div>
    );
  return (
    <div className="page verifications">
      <h1 className="page__title">Recent verification runs</h1>
      <p>{verificationSummary(runs)}</p>
      <VirtualTable
        className="data-table"
        label="Verification runs"
        items={runs}
        rowHeight={30}
        scrollerClassName="virtual-rows__scroller--tall"
        rowKey={(run, index) => (run.id ?? "") + "\u0000" + index}
        render={(run) => (
          <>
            <td className="mono">{run.command ?? ""}</td>
            <td>
              <span className={"badge badge--" + verdictLabel(run.verdict).toLowerCase()}>{verdictLabel(run.verdict)}</span>
            </td>
            <td>{run.cacheHit === true ? "cache hit" : "ran"}</td>
            <td>{secondsText(run.durationMs)}</td>
          </>
        )}
      />
    </div>
  );
}
