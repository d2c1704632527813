import type { Lifecycle } from "../../../api/system";
import { Dot } from "./Dot";

export function LifecycleTile({ lifecycle }: { lifecycle: Lifecycle | null }) {
  if (lifecycle === null) {
    return (
      <div className="tile">
        <h2 className="tile__title">Lifecycle</h2>
        <Dot tone="grey">Unavailable</Dot>
        <p className="system__note">Lifecycle inspection is unavailable.</p>
      </div>
    );
  }
  const { leases, locks, receipts, issues } = lifecycle;
  return (
    <div className="tile">
      <h2 className="tile__title">Lifecycle</h2>
      {lifecycle.ok === true ? <Dot tone="green">Healthy</Dot> : <Dot tone="amber">Needs attention</Dot>}
      <p className="system__line">
        Leases: {leases.active ?? "0"} active · {leases.stale ?? "0"} stale
      </p>
      <p className="system__line">
        Locks: {locks.active ?? "0"} active · {locks.orphaned ?? "0"} orphaned
      </p>
      <p className="system__line">Receipts: {receipts?.total ?? "0"} total</p>
      <p className="system__line">Failed: {receipts?.byStatus?.cleanup_failed ?? "0"} failed</p>
      {issues.length > 0 && <p className="system__note">{issues.slice(0, 3).join(" · ")}</p>}
    </div>
  );
}
