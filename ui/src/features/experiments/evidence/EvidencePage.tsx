import { useQuery } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, FileCheck2 } from "lucide-react";
import { memo, useCallback } from "react";
import { useNavigate } from "react-router";
import { CARD_DETAIL_FAILURE, experimentEvidenceQueries, type EvidenceCard } from "../../../api/experimentEvidence";
import { Busy } from "../../../components/Busy";
import { EmptyState } from "../../../components/EmptyState";
import { VirtualRows } from "../../../components/VirtualRows";
import type { ExperimentsPageProps } from "../lazyPage";
import { CardList, Collapsible, ErrorBox, Loaded, PageHeader, RefreshButton } from "../parts";
import { cardId, cardPath, cardStatus, EVIDENCE_ROUTE, openCardId } from "./evidenceRules";
import "./evidence.css";
import { messageOf } from "../../../lib/readers";
import { JsonView } from "../../../components/JsonView";

export default function EvidencePage({ pathname }: ExperimentsPageProps) {
  const navigate = useNavigate();
  const cards = useQuery(experimentEvidenceQueries.cards);
  const openId = openCardId(pathname);
  const onToggle = useCallback((id: string, open: boolean) => void navigate(open || id === "" ? EVIDENCE_ROUTE : cardPath(id)), [navigate]);

  return (
    <div className="page experiments">
      <PageHeader title="Evidence">
        <RefreshButton onClick={() => void cards.refetch()} busy={cards.isFetching} />
      </PageHeader>
      <p className="experiments__subtitle">
        Imported <code>experiments/**/*.json</code> cards, with immutable provenance — run <code>corvane evidence import</code> to pick up
        new or updated cards.
      </p>
      <ErrorBox messages={[cards.isError ? messageOf(cards.error, "Failed to load experiment cards") : null]} />
      <Loaded query={cards}>
        {(list) =>
          list.length === 0 ? (
            <EmptyState
              icon={FileCheck2}
              title="No experiment cards imported yet"
              description={'Run "corvane evidence import" to load experiments/deepseek and experiments/local into the evidence store.'}
            />
          ) : (
            <CardList
              label="Experiment cards"
              items={list}
              idOf={cardId}
              rowHeight={42}
              className="evidence__cards"
              rowClassName="experiments__card evidence__card"
              reveal={openId === null ? undefined : list.findIndex((card) => cardId(card) === openId)}
              render={(card) => {
                const id = cardId(card);
                return <CardEntry card={card} open={id !== "" && id === openId} onToggle={onToggle} />;
              }}
            />
          )
        }
      </Loaded>
    </div>
  );
}

// Memoised on its props: opening one card leaves the others alone.
const CardEntry = memo(function CardEntry({
  card,
  open,
  onToggle,
}: {
  card: EvidenceCard;
  open: boolean;
  onToggle: (id: string, open: boolean) => void;
}) {
  const id = cardId(card);
  const status = cardStatus(card);
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <>
      <button type="button" className="evidence__card-head" aria-expanded={open} onClick={() => onToggle(id, open)}>
        <Chevron size={16} aria-hidden="true" />
        <span className="evidence__card-id">{id}</span>
        <span className="evidence__family">{card.family ?? ""}</span>
        <span className={"evidence__status evidence__status--" + status.tone}>{status.text}</span>
      </button>
      {open && <CardDetail id={id} />}
    </>
  );
});

function CardDetail({ id }: { id: string }) {
  const detail = useQuery(experimentEvidenceQueries.card(id));
  if (detail.isPending) return <Busy label="Loading detail…" />;
  if (detail.isError) {
    return (
      <p className="evidence__detail-error" role="alert">
        {CARD_DETAIL_FAILURE}
      </p>
    );
  }
  const { card, linkedRuns } = detail.data;
  const decision = card.decision ?? "";
  const review = card.reviewSourcePath ?? "";
  return (
    <div className="evidence__detail">
      {decision !== "" && (
        <div className="evidence__decision">
          <h3 className="experiments__section-title">Decision</h3>
          <p className="evidence__text">{decision}</p>
        </div>
      )}
      <p className="evidence__source">
        Source: {card.sourcePath ?? ""}
        {review !== "" && " · Review: " + review}
      </p>
      <section aria-label="Linked raw runs">
        <h3 className="experiments__section-title"> Linked raw runs ({linkedRuns.length})</h3>
        {linkedRuns.length === 0 ? (
          <p className="evidence__muted">None found in .corvane/runs on this machine.</p>
        ) : (
          <VirtualRows
            items={linkedRuns}
            label="Linked raw runs"
            className="evidence__runs"
            rowHeight={22}
            render={(run) => {
              const status = run.status ?? "";
              return (
                <>
                  <code>{run.runId ?? ""}</code>
                  {status !== "" && " — " + status}
                </>
              );
            }}
          />
        )}
      </section>
      <Collapsible title="Raw card JSON">
        <JsonView className="experiments__json" focusable value={card.cardJson ?? null} />
      </Collapsible>
    </div>
  );
}
