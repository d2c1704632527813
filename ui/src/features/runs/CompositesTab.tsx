import { useQuery } from "@tanstack/react-query";
import { ChevronLeft, Workflow } from "lucide-react";
import { memo } from "react";
import { Link, useNavigate } from "react-router";
import { compositesQueries, type Composite } from "../../api/composites";
import { pathSegment } from "../../api/request";
import { supervisorQueries } from "../../api/supervisor";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { EmptyState } from "../../components/EmptyState";
import { VirtualTable } from "../../components/VirtualRows";
import { compositeSteps, isFinalComposite, stepState } from "./tabRules";
import { messageOf } from "../../lib/readers";

const LIST_REFRESH_MS = 5000;
const DETAIL_REFRESH_MS = 3000;

function compositeHref(id: string): string {
  return "/composites/" + pathSegment(id);
}

function Badge({ kind, value }: { kind: string; value: string | undefined }) {
  const text = value ?? "";
  return <span className={"badge badge--" + kind + "-" + (text.replace(/[^a-z]/g, "") || "none")}>{text === "" ? "—" : text}</span>;
}

export function CompositesTab() {
  const navigate = useNavigate();
  const query = useQuery({ ...compositesQueries.list, refetchInterval: LIST_REFRESH_MS });
  const composites = query.data;
  return (
    <div className="page composites">
      <header className="page__header runs__header">
        <h1 className="page__title">Composites</h1>
        <button type="button" className="button" onClick={() => void query.refetch()}>
          Refresh
        </button>
      </header>
      {query.isError && <Alert tone="error">{messageOf(query.error, "Failed to load composites")}</Alert>}
      {composites === undefined ? (
        query.isError ? null : (
          <Busy />
        )
      ) : composites.length === 0 ? (
        <EmptyState
          icon={Workflow}
          title="No composite tasks yet"
          description="Composite tasks will appear here once the corvane starts executing multi-step workflows"
        />
      ) : (
        <VirtualTable
          className="data-table data-table--rows"
          label="Composites"
          items={composites}
          rowHeight={34}
          scrollerClassName="virtual-rows__scroller--tall"
          rowKey={(composite, index) => (composite.id ?? "") + "\u0000" + index}
          head={
            <tr>
              <th>ID</th>
              <th>Title</th>
              <th>Mode</th>
              <th>Status</th>
              <th>Steps</th>
              <th>Repo</th>
            </tr>
          }
          rowProps={(composite) => {
            const id = composite.id ?? "";
            return { onClick: () => id !== "" && void navigate(compositeHref(id)) };
          }}
          render={(composite) => <CompositeRow composite={composite} />}
        />
      )}
    </div>
  );
}

// Memoised on its composite: a refresh that brings the same composite leaves its cells alone.
const CompositeRow = memo(function CompositeRow({ composite }: { composite: Composite }) {
  const id = composite.id ?? "";
  return (
    <>
      <td>{id === "" ? "—" : <Link to={compositeHref(id)}>{id}</Link>}</td>
      <td>{composite.title ?? ""}</td>
      <td>
        <Badge kind="mode" value={composite.mode} />
      </td>
      <td>
        <Badge kind="status" value={composite.compositeStatus} />
      </td>
      <td>{composite.subtaskIds.length}</td>
      <td>{composite.repo || "—"}</td>
    </>
  );
});

export function CompositeDetail({ id }: { id: string }) {
  // Once the composite has a final status nothing on this page changes any more.
  const refreshWhileOpen = (composite: Composite | null | undefined) => (isFinalComposite(composite) ? false : DETAIL_REFRESH_MS);
  const query = useQuery({ ...compositesQueries.detail(id), refetchInterval: (q) => refreshWhileOpen(q.state.data) });
  const final = isFinalComposite(query.data);
  const supervisorQuery = useQuery({ ...supervisorQueries.snapshot, refetchInterval: final ? false : DETAIL_REFRESH_MS });
  // A failed supervisor call leaves every step pending.
  const snapshot = supervisorQuery.isError ? null : supervisorQuery.data;
  const composite = query.data;

  function refresh() {
    void query.refetch();
    void supervisorQuery.refetch();
  }

  return (
    <div className="page composite">
      <Link to="/composites" className="composite__back">
        <ChevronLeft size={14} aria-hidden="true" /> Composites
      </Link>
      {query.isError && <Alert tone="error">{messageOf(query.error, "Failed to load composite")}</Alert>}
      {composite === undefined ? (
        query.isError ? null : (
          <Busy />
        )
      ) : composite === null ? (
        <Alert tone="error">Composite not found</Alert>
      ) : (
        <>
          <section className="runs__section composite__card" aria-labelledby="composite-title">
            <header className="runs__header">
              <h1 id="composite-title" className="page__title">
                {composite.title ?? id}
              </h1>
              <button type="button" className="button" onClick={refresh}>
                Refresh
              </button>
            </header>
            <div className="composite__badges">
              <Badge kind="mode" value={composite.mode} />
              <span
                className={composite.compositeStatus === "running" ? "pulse" : undefined}
                aria-label={"Status " + (composite.compositeStatus ?? "")}
              >
                <Badge kind="status" value={composite.compositeStatus} />
              </span>
            </div>
            <div>ID: {composite.id ?? id}</div>
            <div>Run: {composite.runId ?? "—"}</div>
            <div>Repo: {composite.repo ?? "—"}</div>
            {composite.description !== undefined && <p className="composite__description">{composite.description}</p>}
          </section>
          <section className="runs__section" aria-labelledby="composite-steps">
            <h2 id="composite-steps">Steps</h2>
            {compositeSteps(composite).length === 0 ? (
              <p>No subtasks yet.</p>
            ) : (
              <ol className="composite__steps">
                {compositeSteps(composite).map((step, index) => {
                  const state = stepState(step.id, snapshot);
                  return (
                    <li
                      key={step.id + "\u0000" + index}
                      className={"composite__step" + (step.materialization ? " composite__step--materialization" : "")}
                    >
                      <span className="mono">{step.id}</span> <span className={"badge badge--step-" + state}>{state}</span>
                    </li>
                  );
                })}
              </ol>
            )}
          </section>
        </>
      )}
    </div>
  );
}
