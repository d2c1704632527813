import type { SchedulePlan } from "../../../api/experimentCohorts";
import { VirtualRows } from "../../../components/VirtualRows";

/** What runs now, and each deferred job with its reason. */
export function PlanSection({ plan }: { plan: SchedulePlan | undefined }) {
  const deferred = plan?.deferred ?? [];
  return (
    <section className="experiments__panel" aria-labelledby="schedule-now">
      <h2 id="schedule-now" className="experiments__section-title">
        Runs now
      </h2>
      <p>{plan === undefined || plan.run.length === 0 ? "Nothing is due in an open window." : plan.run.join(", ")}</p>
      {deferred.length > 0 && (
        <VirtualRows
          items={deferred}
          label="Deferred"
          className="schedule__deferred"
          rowHeight={22}
          render={(entry) => `${entry.id}: ${entry.reason}`}
        />
      )}
    </section>
  );
}
