import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { ClipboardCheck, LoaderCircle, Trash2 } from "lucide-react";
import { useState } from "react";
import { deleteEval, experimentsKeys, experimentsQueries, type EvalRun } from "../../api/experiments";
import { EmptyState } from "../../components/EmptyState";
import { CardList, ErrorBox, Loaded, PageHeader, RefreshButton } from "./parts";
import { createdText, scoreView } from "./experimentRules";
import { messageOf } from "../../lib/readers";
import { JsonView } from "../../components/JsonView";
import { TextField } from "../../components/Field";

function idOf(run: EvalRun): string {
  return run.id ?? "";
}

function nameOf(run: EvalRun): string {
  return run.name || idOf(run);
}

export function EvaluationsPage() {
  const queryClient = useQueryClient();
  const evals = useQuery(experimentsQueries.evals);

  const [runA, setRunA] = useState("");
  const [runB, setRunB] = useState("");
  const [pair, setPair] = useState<[string, string] | null>(null);
  const compare = useQuery({ ...experimentsQueries.compare(pair?.[0] ?? "", pair?.[1] ?? ""), enabled: pair !== null });
  const canCompare = runA.trim() !== "" && runB.trim() !== "" && !compare.isFetching;

  function startCompare() {
    const next: [string, string] = [runA.trim(), runB.trim()];
    if (pair !== null && pair[0] === next[0] && pair[1] === next[1]) void compare.refetch();
    else setPair(next);
  }

  const [confirming, setConfirming] = useState<string | null>(null);
  const removal = useMutation({
    mutationFn: (id: string) => deleteEval(id),
    onSuccess: (_reply, id) => {
      // Only a delete the server accepted takes the row away.
      queryClient.setQueryData<EvalRun[]>(experimentsKeys.evals, (runs) => runs?.filter((run) => idOf(run) !== id));
      setConfirming((current) => (current === id ? null : current));
    },
    onError: (_error, id) => setConfirming((current) => (current === id ? null : current)),
  });

  const errors = [
    evals.isError ? messageOf(evals.error, "Failed to load evals") : null,
    compare.isError && pair !== null ? messageOf(compare.error, "Compare failed") : null,
    removal.isError ? messageOf(removal.error, "Delete failed") : null,
  ];

  return (
    <div className="page experiments">
      <PageHeader title="Evals">
        <RefreshButton onClick={() => void evals.refetch()} />
      </PageHeader>
      <ErrorBox messages={errors} />

      <section className="experiments__panel" aria-labelledby="compare-runs">
        <h2 id="compare-runs" className="experiments__section-title">
          Compare Runs
        </h2>
        <div className="experiments__compare">
          <TextField label="Run A" placeholder="eval ID" value={runA} onChange={(event) => setRunA(event.target.value)} />
          <TextField label="Run B" placeholder="eval ID" value={runB} onChange={(event) => setRunB(event.target.value)} />
          <button type="button" className="button button--primary" disabled={!canCompare} onClick={startCompare}>
            {compare.isFetching ? "Comparing…" : "Compare"}
          </button>
        </div>
        {pair !== null && compare.isSuccess && (
          <JsonView className="experiments__json" label="Comparison" focusable value={compare.data} absentText="null" />
        )}
      </section>

      <Loaded query={evals}>
        {(runs) =>
          runs.length === 0 ? (
            <EmptyState
              icon={ClipboardCheck}
              title="No eval runs yet"
              description="Eval runs will appear here once the corvane executes an evaluation suite"
            />
          ) : (
            <CardList
              label="Eval runs"
              items={runs}
              idOf={idOf}
              rowHeight={70}
              render={(run) => {
                const id = idOf(run);
                return (
                  <EvalCard
                    run={run}
                    confirming={id !== "" && confirming === id}
                    deleting={removal.isPending && removal.variables === id}
                    onAsk={() => {
                      removal.reset();
                      setConfirming(id);
                    }}
                    onCancel={() => setConfirming(null)}
                    onDelete={() => removal.mutate(id)}
                  />
                );
              }}
            />
          )
        }
      </Loaded>
    </div>
  );
}

function EvalCard({
  run,
  confirming,
  deleting,
  onAsk,
  onCancel,
  onDelete,
}: {
  run: EvalRun;
  confirming: boolean;
  deleting: boolean;
  onAsk: () => void;
  onCancel: () => void;
  onDelete: () => void;
}) {
  const name = nameOf(run);
  if (confirming) {
    return (
      <div className="experiments__card experiments__card--confirm">
        <span className="experiments__confirm-text">Delete eval {name}?</span>
        <button type="button" className="button button--ghost" onClick={onCancel} disabled={deleting}>
          Cancel
        </button>
        <button type="button" className="button button--danger" onClick={onDelete} disabled={deleting} aria-busy={deleting}>
          {deleting && <LoaderCircle size={14} className="spin" aria-hidden="true" />}
          Delete
        </button>
      </div>
    );
  }
  const score = scoreView(run.score);
  const passed = run.passedTasks;
  const total = run.totalTasks;
  const created = createdText(run.createdAt);
  return (
    <div className="experiments__card">
      <div className="experiments__card-head">
        <span className="experiments__card-name">{name || "—"}</span>
        <span className="experiments__status">{run.status ?? "—"}</span>
        {/* Without an id there is nothing to name in the delete request. */}
        {idOf(run) !== "" && (
          <button type="button" className="icon-button experiments__delete" aria-label={"Delete " + name} onClick={onAsk}>
            <Trash2 size={15} aria-hidden="true" />
          </button>
        )}
      </div>
      <div className="experiments__card-fields">
        <span className={"experiments__score experiments__score--" + score.tone}>{score.text}</span>
        {passed !== undefined && total !== undefined && <span>{`Tasks: ${passed}/${total}`}</span>}
        {created !== "" && <span className="experiments__date">{created}</span>}
      </div>
    </div>
  );
}
