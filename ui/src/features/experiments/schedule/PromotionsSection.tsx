import { decidePromotion, type Promotion } from "../../../api/experimentCohorts";
import { VirtualRows } from "../../../components/VirtualRows";
import type { RunAction } from "./scheduleAction";

type Verb = "apply" | "reject" | "revert";

/** The proposed role defaults: a proposal is applied or rejected, an applied one reverted. */
export function PromotionsSection({
  promotions,
  loaded,
  busy,
  act,
}: {
  promotions: Promotion[];
  loaded: boolean;
  busy: boolean;
  act: RunAction;
}) {
  const decide = (id: string, verb: Verb, done: string) => act(() => decidePromotion(id, verb), `${done} ${id}`);
  return (
    <section className="experiments__panel" aria-labelledby="schedule-promotions">
      <h2 id="schedule-promotions" className="experiments__section-title">
        Promotions
      </h2>
      {loaded && promotions.length === 0 ? (
        <p className="schedule__empty">No proposals. A ladder win proposes the profile as the new role default here.</p>
      ) : (
        <VirtualRows
          items={promotions}
          label="Promotions"
          className="schedule__promotions"
          rowClassName="schedule__promotion"
          rowHeight={36}
          rowKey={(promotion, index) => (promotion.promotionId ?? "") + "\u0000" + index}
          render={(promotion) => <PromotionLine promotion={promotion} busy={busy} onDecide={decide} />}
        />
      )}
    </section>
  );
}

function PromotionLine({
  promotion,
  busy,
  onDecide,
}: {
  promotion: Promotion;
  busy: boolean;
  onDecide: (id: string, verb: Verb, done: string) => void;
}) {
  const id = promotion.promotionId ?? "";
  const state = promotion.state ?? "";
  const button = (verb: Verb, name: string, done: string) => (
    <button type="button" className="button" disabled={busy} onClick={() => onDecide(id, verb, done)}>
      {name} {id}
    </button>
  );
  return (
    <>
      <span>{`${promotion.role ?? ""}: ${promotion.fromProfileId || "none"} → ${promotion.toProfileId ?? ""} (${state})`}</span>
      {state === "proposed" && (
        <>
          {button("apply", "Apply", "Applied")}
          {button("reject", "Reject", "Rejected")}
        </>
      )}
      {state === "applied" && button("revert", "Revert", "Reverted")}
    </>
  );
}
