import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, Cloud, Cpu, Gauge } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { experimentsKeys, experimentsQueries, runBenchmark, type BenchmarkModel, type BenchmarkRun } from "../../api/experiments";
import { EmptyState } from "../../components/EmptyState";
import { VirtualRows } from "../../components/VirtualRows";
import { BUILT_IN_SUITE, chooseSuite, createdText, defaultModelSelection, isCloudModel, scoreView, suiteLabel } from "./experimentRules";
import { CardList, ErrorBox, Loaded, PageHeader, RefreshButton } from "./parts";
import { messageOf } from "../../lib/readers";
import { toggled } from "../../lib/sets";

export function BenchmarksPage() {
  const queryClient = useQueryClient();
  const history = useQuery(experimentsQueries.benchmarkHistory);
  // Models and suites are asked for once per visit; their failures are silent (empty lists).
  const models = useQuery(experimentsQueries.benchmarkModels);
  const suites = useQuery(experimentsQueries.benchmarkSuites);

  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const selectionStarted = useRef(false);
  useEffect(() => {
    if (models.data === undefined || selectionStarted.current) return;
    selectionStarted.current = true;
    setSelected((current) => (current.size > 0 ? current : new Set(defaultModelSelection(models.data))));
  }, [models.data]);

  const [suite, setSuite] = useState<string | null>(null);
  useEffect(() => {
    if (suites.data !== undefined) setSuite((current) => chooseSuite(current, suites.data));
  }, [suites.data]);

  const start = useMutation({
    mutationFn: ({ suiteId, ids }: { suiteId: string; ids: string[] }) => runBenchmark(suiteId, ids),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: experimentsKeys.benchmarkHistory }),
  });

  const modelList = models.data ?? [];
  function run() {
    // Sent in the list's order, so the request does not depend on the order of clicks.
    const ids = modelList.map((model) => model.id).filter((id) => selected.has(id));
    start.mutate({ suiteId: suite ?? BUILT_IN_SUITE, ids });
  }

  function toggle(id: string) {
    selectionStarted.current = true;
    setSelected((current) => toggled(current, id));
  }

  const suiteList = suites.data ?? [];
  const runLabel = start.isPending ? "Starting…" : "Run Benchmark";
  const errors = [
    history.isError ? messageOf(history.error, "Failed to load benchmark history") : null,
    start.isError ? messageOf(start.error, "Benchmark failed to start") : null,
  ];

  return (
    <div className="page experiments">
      <PageHeader title="Benchmark">
        <select aria-label="Benchmark suite" value={suite ?? BUILT_IN_SUITE} onChange={(event) => setSuite(event.target.value)}>
          {suiteList.length === 0 ? (
            <option value={BUILT_IN_SUITE}>{BUILT_IN_SUITE}</option>
          ) : (
            suiteList.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {suiteLabel(entry)}
              </option>
            ))
          )}
        </select>
        <RefreshButton onClick={() => void history.refetch()} />
        <button type="button" className="button button--primary" disabled={start.isPending} onClick={run}>
          {runLabel}
        </button>
      </PageHeader>

      <ModelPicker models={modelList} selected={selected} onToggle={toggle} />
      <ErrorBox messages={errors} />

      <Loaded query={history}>
        {(runs) =>
          runs.length === 0 ? (
            <EmptyState
              icon={Gauge}
              title="No benchmark runs yet"
              description="Click Run Benchmark to start a new benchmark run"
              action={{ label: runLabel, onClick: run }}
            />
          ) : (
            <CardList
              label="Benchmark runs"
              items={runs}
              idOf={(run) => run.id ?? ""}
              rowHeight={70}
              render={(run) => <BenchmarkCard run={run} />}
            />
          )
        }
      </Loaded>
    </div>
  );
}

function ModelPicker({
  models,
  selected,
  onToggle,
}: {
  models: BenchmarkModel[];
  selected: ReadonlySet<string>;
  onToggle: (id: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const bodyId = useId();
  const local = models.filter((model) => !isCloudModel(model));
  const cloud = models.filter(isCloudModel);
  const count = models.filter((model) => selected.has(model.id)).length;
  const Chevron = open ? ChevronDown : ChevronRight;
  const group = (title: string, Icon: typeof Cpu, entries: BenchmarkModel[], withProvider: boolean) =>
    entries.length === 0 ? null : (
      <fieldset className="experiments__model-group">
        <legend>
          <Icon size={14} aria-hidden="true" /> {title}
        </legend>
        <VirtualRows
          items={entries}
          label={title}
          rowKey={(model) => model.id}
          render={(model) => (
            <label className="experiments__model">
              <input type="checkbox" checked={selected.has(model.id)} onChange={() => onToggle(model.id)} />
              <span>{model.id}</span>
              {withProvider && model.provider !== undefined && <span className="experiments__muted"> ({model.provider})</span>}
            </label>
          )}
        />
      </fieldset>
    );
  return (
    <section className="experiments__panel">
      <button type="button" className="experiments__toggle" aria-expanded={open} aria-controls={bodyId} onClick={() => setOpen(!open)}>
        <Chevron size={16} aria-hidden="true" />
        <span className="experiments__toggle-title">Models ({count} selected)</span>
      </button>
      {open && (
        <div id={bodyId} className="experiments__models">
          {group("Local (Free)", Cpu, local, false)}
          {group("Cloud (Paid — opt-in)", Cloud, cloud, true)}
        </div>
      )}
    </section>
  );
}

function BenchmarkCard({ run }: { run: BenchmarkRun }) {
  const score = scoreView(run.score);
  const name = run.name || (run.id ?? "—");
  const version = run.suiteVersion ?? "";
  const tasks = run.taskCount;
  const created = createdText(run.createdAt);
  return (
    <div className="experiments__card">
      <div className="experiments__card-head">
        <span className="experiments__card-name">{name}</span>
        <span className="experiments__status">{run.status ?? "—"}</span>
      </div>
      <div className="experiments__card-fields">
        <span>{"Suite: " + (run.suiteId ?? "—") + (version !== "" ? "@" + version : "")}</span>
        <span className={"experiments__score experiments__score--" + score.tone}>{score.text}</span>
        {tasks !== undefined && <span>{`Tasks: ${tasks}`}</span>}
        {created !== "" && <span className="experiments__date">{created}</span>}
      </div>
    </div>
  );
}
