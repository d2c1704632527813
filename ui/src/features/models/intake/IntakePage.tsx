import { useMutation, useQuery } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { IntakeStartError, modelsQueries, startIntakeRun, type IntakeRun } from "../../../api/models";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { fitGate } from "./intakeRules";
import { IntakeBody } from "./IntakeBody";
import { IntakeRunPanel } from "./IntakeRunPanel";
import { messageOf } from "../../../lib/readers";

const POLL_MS = 1500;

/** How a load was asked for: with a provider refresh, and whether its outcome is shown. */
type LoadMode = { refresh: boolean; loud: boolean };

class IntakeLoadFailure extends Error {
  readonly mode: LoadMode;
  constructor(message: string, mode: LoadMode) {
    super(message);
    this.mode = mode;
  }
}

export function IntakePage() {
  // The next load's mode, and the mode of the load in flight (a load asked for meanwhile joins it).
  const nextMode = useRef<LoadMode>({ refresh: false, loud: true });
  const inFlight = useRef<LoadMode | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);

  const intake = useQuery({
    ...modelsQueries.intake({
      take: () => {
        const mode = nextMode.current;
        nextMode.current = { refresh: false, loud: false };
        inFlight.current = mode;
        return mode;
      },
      failure: (error, mode) => new IntakeLoadFailure(messageOf(error, "Failed to load intake plan"), mode),
      settled: (mode) => {
        if (inFlight.current === mode) inFlight.current = null;
      },
    }),
    // Quiet reloads while the providers' inventories are still arriving.
    refetchInterval: (query) => (query.state.data?.reply.inventoryRefreshing === true ? POLL_MS : false),
  });

  // Loud loads set or clear the error box; quiet ones leave it as it is.
  useEffect(() => {
    if (intake.data?.mode.loud) setLoadError(null);
  }, [intake.data, intake.dataUpdatedAt]);
  useEffect(() => {
    const error = intake.error;
    if (error instanceof IntakeLoadFailure && error.mode.loud) setLoadError(error.message);
  }, [intake.error, intake.errorUpdatedAt]);

  function load(refresh: boolean) {
    if (inFlight.current !== null) inFlight.current.loud = true;
    else nextMode.current = { refresh, loud: true };
    setLoading(true);
    void intake.refetch({ cancelRefetch: false }).finally(() => setLoading(false));
  }

  // The run: started here, then read every 1.5 s until it ends or a reading fails.
  const [run, setRun] = useState<IntakeRun | null>(null);
  const [pollId, setPollId] = useState<string | null>(null);
  const status = useQuery({ ...modelsQueries.intakeRun(pollId ?? ""), enabled: pollId !== null, refetchInterval: POLL_MS });
  useEffect(() => {
    const reading = status.data;
    if (reading === undefined || reading.id !== pollId) return;
    setRun(reading);
    if (reading.state !== "running") {
      setPollId(null);
      load(true);
    }
    // `load` is stable in effect: it reads only refs and the query.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [status.data, status.dataUpdatedAt]);
  useEffect(() => {
    if (status.isError) setPollId(null);
  }, [status.isError, status.errorUpdatedAt]);

  // Following a run, not the panel's last reading: after a failed reading the panel stays as it
  // was, but a new run may be asked for (the server refuses it while one still runs).
  const start = useMutation({
    mutationFn: (refreshMeasured: boolean) => startIntakeRun(refreshMeasured),
    onSuccess: (id, refreshMeasured) => {
      setRun({ id, state: "running", refreshMeasured, results: [] });
      setPollId(id);
    },
  });
  const startError = start.isError
    ? start.error instanceof IntakeStartError
      ? start.error.message
      : messageOf(start.error, "Failed to start intake")
    : null;
  const running = start.isPending || pollId !== null;

  const reply = intake.data?.reply ?? null;
  const plan = reply?.plan ?? null;
  const gate = plan === null ? null : fitGate(plan);
  const newCount = gate?.counts.new ?? 0;
  const measuredCount = gate?.counts.measured ?? 0;
  const busyLoading = loading || (intake.isPending && intake.isFetching);

  return (
    <div className="page intake">
      <header className="page__header models__header">
        <div className="models__heading">
          <h1 className="page__title"> Model Intake</h1>
          <p className="models__lede">detect pulled models, fit-gate by VRAM, and benchmark the new ones into the capability map</p>
        </div>
        <div className="models__actions">
          <button type="button" className="button" disabled={busyLoading} onClick={() => load(true)}>
            <RefreshCw size={14} aria-hidden="true" /> Refresh
          </button>
          <button
            type="button"
            className="button button--primary"
            disabled={running || plan === null || newCount === 0}
            title={newCount === 0 ? "No new models to benchmark" : "Benchmark the new models into the capability map"}
            onClick={() => start.mutate(false)}
          >
            {running ? "Running…" : "Run Intake" + (newCount > 0 ? " (" + newCount + ")" : "")}
          </button>
          <button
            type="button"
            className="button"
            disabled={running || newCount + measuredCount === 0}
            title="Benchmark every fitting local model into the capability map"
            onClick={() => start.mutate(true)}
          >
            Seed All
          </button>
        </div>
      </header>

      {startError !== null && <Alert tone="error">{startError}</Alert>}
      {run !== null && <IntakeRunPanel run={run} />}
      {loadError !== null && <Alert tone="error">{loadError}</Alert>}
      {busyLoading && <Busy />}
      {reply !== null && <IntakeBody reply={reply} plan={plan} gate={gate} />}
    </div>
  );
}
