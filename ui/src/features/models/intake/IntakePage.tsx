import { useQuery } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import {
  IntakeStartError,
  fetchIntake,
  fetchIntakeRunStatus,
  modelsKeys,
  startIntakeRun,
  type IntakeHardware,
  type IntakePlan,
  type IntakeReply,
  type IntakeRun,
  type IntakeSource,
} from "../../../api/models";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { toText } from "../../../lib/text";
import { CATEGORY_LABELS, dominatedText, fitEstimateNote, fitGate, fitGateFootnote, fitGateHeading, hardwareFacts, hasUnregistered, loadingModelsText, providerName, resultBar, runStateText, sourceLine, sourceState, type Category, type FitGate } from "./intakeRules";
import { isRecord, listOf, messageOf } from "../../../lib/readers";

const POLL_MS = 1500;

/** How a load was asked for: with a provider refresh, and whether its outcome is shown. */
type LoadMode = { refresh: boolean; loud: boolean };
type Loaded = { reply: IntakeReply; mode: LoadMode };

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
    queryKey: modelsKeys.intake,
    queryFn: async ({ signal }): Promise<Loaded> => {
      const mode = nextMode.current;
      nextMode.current = { refresh: false, loud: false };
      inFlight.current = mode;
      try {
        return { reply: await fetchIntake(mode.refresh, signal), mode };
      } catch (error) {
        throw new IntakeLoadFailure(messageOf(error, "Failed to load intake plan"), mode);
      } finally {
        if (inFlight.current === mode) inFlight.current = null;
      }
    },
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
  const [starting, setStarting] = useState(false);
  const [startError, setStartError] = useState<string | null>(null);
  const status = useQuery({
    queryKey: modelsKeys.intakeRun(pollId ?? ""),
    queryFn: ({ signal }) => fetchIntakeRunStatus(pollId!, signal),
    enabled: pollId !== null,
    refetchInterval: POLL_MS,
    gcTime: 0,
  });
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
  const running = starting || pollId !== null;

  async function start(refreshMeasured: boolean) {
    setStarting(true);
    setStartError(null);
    try {
      const id = await startIntakeRun(refreshMeasured);
      setRun({ id, state: "running", refreshMeasured, results: [] });
      setPollId(id);
    } catch (error) {
      setStartError(error instanceof IntakeStartError ? error.message : messageOf(error, "Failed to start intake"));
    } finally {
      setStarting(false);
    }
  }

  const reply = intake.data?.reply ?? null;
  const plan = reply !== null && isRecord(reply.plan) ? (reply.plan as IntakePlan) : null;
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
            onClick={() => void start(false)}
          >
            {running ? "Running…" : "Run Intake" + (newCount > 0 ? " (" + newCount + ")" : "")}
          </button>
          <button
            type="button"
            className="button"
            disabled={running || newCount + measuredCount === 0}
            title="Benchmark every fitting local model into the capability map"
            onClick={() => void start(true)}
          >
            Seed All
          </button>
        </div>
      </header>

      {startError !== null && <Alert tone="error">{startError}</Alert>}
      {run !== null && <RunPanel run={run} />}
      {loadError !== null && <Alert tone="error">{loadError}</Alert>}
      {busyLoading && <Busy />}
      {reply !== null && <IntakeBody reply={reply} plan={plan} gate={gate} />}
    </div>
  );
}

function RunPanel({ run }: { run: IntakeRun }) {
  const results = listOf(run.results).filter(isRecord);
  const dominated = dominatedText(run);
  return (
    <section className="models__section intake-run" aria-label="Intake run">
      <h2 className="models__section-title">
        Intake run <span className="intake-run__state">{runStateText(run)}</span>
      </h2>
      {run.state === "running" && run.currentModel !== undefined && run.currentModel !== null && run.currentModel !== "" && (
        <p className="intake-run__current">
          benchmarking {toText(run.currentModel)}
          {run.currentSuite !== undefined && run.currentSuite !== null && run.currentSuite !== "" && " · " + toText(run.currentSuite)}…
        </p>
      )}
      {run.error !== undefined && run.error !== null && run.error !== "" && <Alert tone="error">{toText(run.error)}</Alert>}
      {results.length > 0 && (
        <ul className="intake-run__results" aria-label="Intake results">
          {results.map((result, index) => {
            const bar = resultBar(result);
            return (
              <li key={index} className="intake-result">
                <span className="intake-result__model">{bar.model}</span>
                <span className="intake-result__suite">{bar.suite}</span>
                <span className="intake-result__track">
                  <span className={"intake-result__bar intake-result__bar--" + bar.tone} style={{ width: bar.widthPercent + "%" }} />
                </span>
                <span className="intake-result__figures">{bar.figures}</span>
              </li>
            );
          })}
        </ul>
      )}
      {run.state === "running" && results.length === 0 && <p className="models__muted">{loadingModelsText(run)}</p>}
      {run.state === "done" && (
        <p className="intake-run__done">
          Map updated. <Link to="/leaderboard">→ Leaderboard</Link> <Link to="/coverage">→ Coverage</Link>
          {dominated !== null && <span className="intake-run__dominated"> {dominated}</span>}
        </p>
      )}
    </section>
  );
}

function SourceList({ sources }: { sources: IntakeSource[] }) {
  return (
    <ul className="intake-sources" aria-label="Providers">
      {sources.map((source, index) => {
        const state = sourceState(source);
        return (
          <li key={index} className="intake-source">
            <span className={"intake-source__mark intake-source__mark--" + state} aria-hidden="true">
              {state === "reachable" ? "●" : state === "unreachable" ? "○" : "◌"}
            </span>
            <span className="intake-source__name">{providerName(source.provider)}</span>
            <span className="intake-source__endpoint">{toText(source.endpoint)}</span>
            <span className="intake-source__line">{sourceLine(source)}</span>
          </li>
        );
      })}
    </ul>
  );
}

function IntakeBody({ reply, plan, gate }: { reply: IntakeReply; plan: IntakePlan | null; gate: FitGate | null }) {
  const sources = listOf(reply.sources).filter(isRecord) as IntakeSource[];
  const refreshing = reply.inventoryRefreshing === true;
  const reachable = reply.reachable === true || sources.some((source) => source.reachable === true);
  if (!reachable && !refreshing) {
    return sources.length > 0 ? (
      <section className="models__section">
        <p>No local model provider answered. Start llama-server, Ollama or LM Studio, then refresh.</p>
        <SourceList sources={sources} />
      </section>
    ) : (
      <section className="models__section">
        <p>No local model provider reachable at {toText(reply.endpoint, "—")}. Is it running?</p>
      </section>
    );
  }
  if (plan === null || gate === null) return null;
  const empty = gate.rows.length === 0;
  const hardware = (isRecord(reply.hardware) ? reply.hardware : {}) as IntakeHardware;
  const facts = hardwareFacts(hardware);
  const footnote = fitGateFootnote(gate);
  return (
    <>
      <section className="models__section" aria-label="Providers">
        <h2 className="models__section-title">Providers</h2>
        <SourceList sources={sources} />
        {hasUnregistered(sources) && (
          <p className="models__muted">
            Some provider entries are not in the Corvane catalog and are ignored until registered.{" "}
            <Link to="/model-catalog">Review the catalog</Link> or <Link to="/settings">open Settings</Link>.
          </p>
        )}
      </section>
      {empty &&
        (refreshing ? (
          <p className="models__muted">Checking local model providers. This page is ready to use while their inventories load.</p>
        ) : (
          <p className="models__muted">
            Providers answered, but no local models were returned. Pull an Ollama model or load one in LM Studio, then refresh Intake.{" "}
            <Link to="/model-laboratory">Open Model Laboratory</Link>
          </p>
        ))}
      <details className="models__section intake-hardware">
        <summary>Corvane hardware profile</summary>
        <dl className="facts">
          <dt>CPU</dt>
          <dd>{facts.cpu}</dd>
          <dt>GPU adapters</dt>
          <dd>{facts.gpus}</dd>
          <dt>VRAM (primary adapter)</dt>
          <dd>{facts.vram}</dd>
          <dt>System RAM</dt>
          <dd>{facts.ram}</dd>
          <dt>Operating system</dt>
          <dd>{facts.operatingSystem}</dd>
        </dl>
        <p className="models__muted">{fitEstimateNote(gate)}</p>
      </details>
      {!empty && (
        <>
          <ul className="intake-tiles" aria-label="Categories">
            {(Object.keys(CATEGORY_LABELS) as Category[]).map((category) => (
              <li key={category} className={"intake-tile intake-tile--" + category}>
                <span className="intake-tile__count">{gate.counts[category]}</span>
                <span className="intake-tile__label">{CATEGORY_LABELS[category]}</span>
              </li>
            ))}
          </ul>
          <section className="models__section" aria-label="VRAM fit-gate">
            <h2 className="models__section-title">VRAM fit-gate</h2>
            <p className="models__muted">{fitGateHeading(gate, hardware.gpu)}</p>
            <ul className="fit-gate" aria-label="Models">
              {gate.rows.map((row, index) => (
                <li key={index} className={"fit-row fit-row--" + row.category}>
                  <span className="fit-row__name">{row.name}</span>
                  <span className="fit-row__track">
                    {row.barPercent !== null && <span className="fit-row__bar" style={{ width: row.barPercent + "%" }} />}
                    {gate.markerPercent !== null && <span className="fit-row__ceiling" style={{ left: gate.markerPercent + "%" }} aria-hidden="true" />}
                    <span className="fit-row__size">{row.sizeLabel}</span>
                  </span>
                  <span className="fit-row__verdict">{row.verdict}</span>
                </li>
              ))}
            </ul>
            {footnote !== null && <p className="models__muted fit-gate__footnote">{footnote}</p>}
          </section>
        </>
      )}
    </>
  );
}
