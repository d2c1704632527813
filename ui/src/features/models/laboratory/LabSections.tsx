import { useEffect, useRef, useState, type ReactNode } from "react";
import { queueCampaign, runLabJob, runLoopSmoke, postRoutingProfile, saveSchedule } from "../../../api/modelLaboratory";
import { VirtualRows } from "../../../components/VirtualRows";
import { formatDuration, formatPercent, shortModelName } from "../../../lib/format";
import { toText } from "../../../lib/text";
import type { LabActions } from "../sources/labActions";
import { campaignBody, campaignProgress, cellAge, cellTone, deltaText, elapsedText, frontierLift, frontierModels, isAgenticSuite, jobSummary, jobsWord, localModels, planCampaign, promotionsOf, promptGains, rateTone, suitesOf, textsOf, wholeIn, type CampaignChoice, type LabView, type Promotion } from "./labRules";
import { finiteOr, finiteOrNull, isRecord, recordsOf } from "../../../lib/readers";
import { JsonView } from "../../../components/JsonView";

const rate = (value: unknown) => (finiteOrNull(value) === null ? "n/a" : formatPercent(finiteOrNull(value)!));
const localTime = (value: unknown) => (typeof value === "string" && !Number.isNaN(Date.parse(value)) ? new Date(value).toLocaleString() : "not scheduled");
const PROVIDER_LABELS: Record<string, string> = { "llama-server": "llama-server", "lm-studio": "LM Studio", ollama: "Ollama" };

function Section({ title, note, children }: { title: string; note?: ReactNode; children: ReactNode }) {
  return (
    <section className="lab-section" aria-label={title.trim()}>
      <h2 className="lab-section__title">
        {title} {note !== undefined && <span className="lab-muted">{note}</span>}
      </h2>
      {children}
    </section>
  );
}

function JobLine({ job, now }: { job: Record<string, unknown>; now: number }) {
  const elapsed = elapsedText(job, now);
  return (
    <li className="lab-job">
      <strong>{toText(job.kind)}</strong> <span>{toText(job.state)}</span> {elapsed !== null && <span className="lab-muted">{elapsed}</span>} <span>{jobSummary(job)}</span>
    </li>
  );
}

/** A field the 5 s refresh fills only while the user has not changed it. */
function useEditedField(server: string) {
  const [typed, setTyped] = useState<string | null>(null);
  return { value: typed ?? server, set: setTyped, reset: () => setTyped(null) };
}

function Schedule({ view, actions }: { view: LabView; actions: LabActions }) {
  const scheduler = view.scheduler;
  const interval = useEditedField(scheduler.interval === null ? "" : String(scheduler.interval));
  const hour = useEditedField(scheduler.hour === null ? "" : String(scheduler.hour));
  const intervalValue = wholeIn(interval.value, 5, 1440);
  const hourValue = wholeIn(hour.value, 0, 23);
  const busy = actions.busy !== null;
  const raw = scheduler.raw;
  const active = isRecord(raw.activeJob) ? raw.activeJob : null;
  const queue = recordsOf(raw.queue);
  const history = recordsOf(raw.history);
  const post = (enabled: boolean) =>
    actions
      .run(
        "scheduler",
        () => saveSchedule({ enabled, hourlyScanIntervalMinutes: intervalValue ?? scheduler.interval ?? undefined, nightlyDeepHourLocal: hourValue ?? scheduler.hour ?? undefined }).then(() => undefined),
        { reload: true },
      )
      .then((ok) => {
        if (ok) {
          interval.reset();
          hour.reset();
        }
      });
  return (
    <Section title="Automation Schedule" note={scheduler.enabled ? "enabled" : "paused"}>
      <p className="lab-muted">
        Model Lab jobs now run through the unified scheduler: actions here queue scheduler jobs, which run in the scheduled windows (corvane schedule run-due); results appear under Experiments
        {" > "}Summaries. The cadence below is no longer used.
      </p>
      <dl className="facts">
        <dt>Next scan</dt>
        <dd>{localTime(raw.nextScanAt)}</dd>
        <dt>Next nightly deep run</dt>
        <dd>{localTime(raw.nextNightlyAt)}</dd>
        <dt>Active job</dt>
        <dd>{active !== null ? toText(active.kind) + " · " + toText(active.state) : "idle"}</dd>
      </dl>
      <div className="lab-row">
        <button type="button" className="button" disabled={busy} onClick={() => void post(!scheduler.enabled)}>
          {scheduler.enabled ? "Pause" : "Enable"}
        </button>
        <label className="field">
          <span className="field__label">Scan Interval</span>
          <input className="field__input" inputMode="numeric" value={interval.value} onChange={(event) => interval.set(event.target.value)} />
        </label>
        <label className="field">
          <span className="field__label">Nightly Torture Hour</span>
          <input className="field__input" inputMode="numeric" value={hour.value} onChange={(event) => hour.set(event.target.value)} />
        </label>
        <button type="button" className="button button--primary" disabled={busy || intervalValue === null || hourValue === null} onClick={() => void post(scheduler.enabled)}>
          Save Schedule
        </button>
      </div>
      <p>
        Automation scans model sources every {interval.value.trim() === "" ? "-" : interval.value.trim()} minutes and queues nightly triage plus torture gates at local hour {hour.value.trim()}.
      </p>
      {queue.length > 0 && (
        <>
          <h3>Queue</h3>
          <ul>
            {queue.map((job, index) => (
              <li key={index}>
                {toText(job.kind)} {toText(job.state)} {toText(job.error ?? job.detail ?? job.id, "empty")}
              </li>
            ))}
          </ul>
        </>
      )}
      {history.length > 0 && (
        <>
          <h3>Recent history</h3>
          <ul>
            {history.slice(0, 5).map((job, index) => (
              <li key={index}>
                {toText(job.kind)} {toText(job.state)} {toText(job.error ?? job.detail ?? job.id, "empty")}
              </li>
            ))}
          </ul>
        </>
      )}
    </Section>
  );
}

function Console({ raw }: { raw: Record<string, unknown> }) {
  const entries = recordsOf(raw.console).slice(-200);
  const active = isRecord(raw.activeJob) ? raw.activeJob : null;
  const queued = recordsOf(raw.queue).length;
  const box = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const last = entries.length > 0 ? toText(entries[entries.length - 1]!.id) : "";
  useEffect(() => {
    if (following.current && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [last, entries.length]);
  const tone = (level: string) => (level === "success" ? "green" : level === "warn" ? "amber" : level === "error" ? "red" : "cyan");
  return (
    <Section title=" Live Console" note={(active !== null ? toText(active.kind) + " running" : "idle") + (queued > 0 ? " · " + queued + " queued" : "")}>
      <div className="lab-row">
        <span className="lab-muted">{active !== null ? toText(active.id) + " " + toText(active.detail) : "Recent Model Lab events"}</span>
        <button
          type="button"
          className="button button--ghost"
          onClick={() => {
            following.current = true;
            if (box.current) box.current.scrollTop = box.current.scrollHeight;
          }}
        >
          Follow
        </button>
      </div>
      {entries.length === 0 ? (
        <div className="lab-console" role="log" aria-label="Live console">
          <p>No console events yet.</p>
        </div>
      ) : (
        <div role="log" aria-label="Live console">
          <VirtualRows
            count={entries.length}
            label="Console events"
            rowHeight={20}
            scrollerRef={box}
            scrollerClassName="lab-console"
            rowKey={(index) => toText(entries[index]!.id) + "\u0000" + index}
            onScroll={() => {
              const element = box.current;
              if (element !== null) following.current = element.scrollHeight - element.scrollTop - element.clientHeight <= 36;
            }}
            render={(index) => {
              const entry = entries[index]!;
              return (
                <>
                  <span className="lab-muted">{typeof entry.at === "string" && !Number.isNaN(Date.parse(entry.at)) ? new Date(entry.at).toLocaleTimeString() : ""}</span>{" "}
                  <span className={"lab-tone--" + tone(toText(entry.level))}>{toText(entry.level)}</span> {toText(entry.message)}
                </>
              );
            }}
          />
        </div>
      )}
    </Section>
  );
}

function Roadmap({ raw, actions }: { raw: Record<string, unknown>; actions: LabActions }) {
  const progress = isRecord(raw.matrixProgress) ? raw.matrixProgress : {};
  const roles = recordsOf(raw.roleRecommendations);
  const gates = isRecord(raw.autonomyGates) ? raw.autonomyGates : {};
  const local = isRecord(gates.localAutonomy) ? gates.localAutonomy : {};
  const thresholds = isRecord(gates.thresholds) ? gates.thresholds : {};
  const escalation = recordsOf(gates.frontierEscalation);
  const gains = promptGains(raw);
  const lifts = frontierLift(raw);
  const preview = isRecord(raw.routingProfilePreview) ? raw.routingProfilePreview : {};
  const satisfied = new Set(textsOf(local.satisfiedRoles));
  const excluded = recordsOf(raw.excludedModels);
  const [diff, setDiff] = useState<string | null>(null);
  const busy = actions.busy !== null;
  const ready = preview.ready === true;
  const routing = (apply: boolean) =>
    actions.run(
      apply ? "promote" : "diff",
      async () => {
        const reply = await postRoutingProfile(apply);
        const promotion = isRecord(reply.promotion) ? reply.promotion : {};
        setDiff(promotion.diff === undefined ? null : toText(promotion.diff));
        const name = toText(promotion.profileName) || "routing";
        return promotion.applied === true ? "Promoted " + name + " profile." : "Previewed " + name + " profile.";
      },
      { fallback: "Routing profile promotion failed" },
    );
  return (
    <Section title="Agentic Roadmap" note="local execution, optional frontier oversight">
      <div className="lab-grid">
        <div>
          <h3>Matrix Progress</h3>
          <p>
            Local measured {toText(progress.localMeasuredCells, "0")}/{toText(progress.localTotalCells, "0")}
          </p>
          <p>Local open {toText(progress.localOpenCells, "0")}</p>
          <p>
            All measured {toText(progress.measuredCells, "0")}/{toText(progress.totalCells, "0")}
          </p>
        </div>
        <div>
          <h3>Recommended Roles</h3>
          {roles.length === 0 ? (
            <p>No role winners yet.</p>
          ) : (
            <ul className="lab-chips">
              {roles.map((role, index) => (
                <li key={index} className="lab-chip">
                  <span className={role.required === true ? "lab-tone--cyan" : "lab-tone--amber"}>{toText(role.role)}</span> {toText(role.modelId)} · {rate(role.passRate)}
                  {typeof role.promptProfileId === "string" && role.promptProfileId !== "baseline" && role.promptProfileId !== "" && " · " + role.promptProfileId}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div>
          <h3>Autonomy Gates</h3>
          <p className={local.ready === true ? "lab-tone--green" : "lab-tone--amber"}>{local.ready === true ? "routine local ready" : "collect more data"}</p>
          <p>
            Local autonomy {rate(local.passRateFloor)} · n&gt;={toText(local.minTasksPerRequiredRole, "0")}
          </p>
          <p>
            {textsOf(local.requiredRoles).map((role) => (
              <span key={role} className={satisfied.has(role) ? "lab-tone--green" : "lab-tone--muted"}>
                {role}{" "}
              </span>
            ))}
          </p>
          {textsOf(local.reasons).map((reason, index) => (
            <p key={index} className="lab-muted">
              {reason}
            </p>
          ))}
          <p>
            Frontier escalation lift&gt;={rate(thresholds.frontierMinDelta)} · frontier&gt;={rate(thresholds.frontierMinPassRate)}
          </p>
          {escalation.length === 0 ? (
            <p>Run Frontier Check to decide where paid oversight is worth using.</p>
          ) : (
            <ul>
              {escalation.slice(0, 4).map((entry, index) => (
                <li key={index}>
                  {toText(entry.suiteId)}{" "}
                  <span className={entry.decision === "use-frontier" ? "lab-tone--amber" : entry.decision === "local-only" ? "lab-tone--green" : ""}>{toText(entry.decision)}</span>{" "}
                  {deltaText(entry.delta)}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div>
          <h3>Prompt Gains</h3>
          <p className="lab-muted">{gains.length} measured model/suite pairs</p>
          {gains.length === 0 ? (
            <p>Run a Prompt A/B campaign to compare tuned prompts against baseline.</p>
          ) : (
            gains.map((gain, index) => {
              const best = isRecord(gain.best) ? gain.best : {};
              const baseline = isRecord(gain.baseline) ? gain.baseline : {};
              return (
                <div key={index} className="lab-stat">
                  <strong>{shortModelName(toText(gain.model ?? gain.modelId))}</strong> {toText(gain.suiteId)} · {toText(best.promptProfileId)} {deltaText(gain.delta)}
                  <div className="lab-muted">
                    baseline {rate(baseline.passRate)} · best {rate(best.passRate)} · n={toText(best.total, "0")}
                  </div>
                </div>
              );
            })
          )}
        </div>
        <div>
          <h3>Frontier Lift</h3>
          <p className="lab-muted">{lifts.length} hard-suite comparisons</p>
          {lifts.length === 0 ? (
            <p>Queue Frontier Check to compare paid overseers against the best local evidence.</p>
          ) : (
            lifts.map((lift, index) => {
              const side = (value: unknown, name: string) => {
                const entry = isRecord(value) ? value : null;
                return name + " " + (entry ? rate(entry.passRate) : "n/a") + " · " + (entry ? toText(entry.modelId, "none") : "none");
              };
              return (
                <div key={index} className="lab-stat">
                  <strong>{toText(lift.suiteId)}</strong> {deltaText(lift.delta)}
                  <div className="lab-muted">{side(lift.local, "local")}</div>
                  <div className="lab-muted">{side(lift.frontier, "frontier")}</div>
                </div>
              );
            })
          )}
        </div>
        <div>
          <h3>Routing Profile Preview</h3>
          <div className="lab-row">
            <button type="button" className="button" disabled={busy} onClick={() => void routing(false)}>
              Diff
            </button>
            <button
              type="button"
              className="button button--primary"
              disabled={busy || !ready}
              title={ready ? "Write local-agentic profile" : textsOf(preview.warnings).join("; ")}
              onClick={() => void routing(true)}
            >
              Promote
            </button>
          </div>
          <p className={ready ? "lab-tone--green" : ""}>{toText(preview.profileName)}</p>
          {recordsOf(preview.selectedRoles).length === 0 ? (
            <p>No local role winners yet.</p>
          ) : (
            recordsOf(preview.selectedRoles).map((role, index) => (
              <div key={index} className="lab-stat">
                {toText(role.domain)} {toText(role.contextDepth)} {toText(role.modelId)} {rate(role.passRate)} · n={toText(role.measuredTasks, "0")}
              </div>
            ))
          )}
          {textsOf(preview.warnings).map((warning, index) => (
            <p key={index} className="lab-tone--amber">
              {warning}
            </p>
          ))}
          {preview.profile !== undefined && <JsonView className="lab-muted" value={preview.profile} />}
          {diff !== null && <pre aria-label="Routing profile diff">{diff}</pre>}
        </div>
      </div>
      {excluded.length > 0 && <p>Excluded from chat/edit campaigns: {excluded.map((entry) => toText(entry.modelId) + " (" + toText(entry.reason) + ")").join(", ")}</p>}
    </Section>
  );
}

function Activity({ raw, runs, now }: { raw: Record<string, unknown>; runs: unknown[]; now: number }) {
  const active = isRecord(raw.activeJob) ? raw.activeJob : null;
  const queue = recordsOf(raw.queue);
  const history = recordsOf(raw.history);
  const results = history.flatMap((job) => recordsOf(job.results).map((result) => ({ job, result }))).slice(0, 10);
  const agentRuns = runs.filter(isRecord).slice(0, 6);
  return (
    <>
      <Section title="Benchmark Activity" note="triage and torture evidence">
        <h3>Active</h3>
        {active === null ? <p>No benchmark is running.</p> : <ul>{<JobLine job={active} now={now} />}</ul>}
        <h3>Queue</h3>
        {queue.length === 0 ? <p>No queued benchmark jobs.</p> : <ul>{queue.slice(0, 4).map((job, index) => <JobLine key={index} job={job} now={now} />)}</ul>}
        <h3>Recent</h3>
        {history.length === 0 ? <p>No completed lab jobs yet.</p> : <ul>{history.slice(0, 4).map((job, index) => <JobLine key={index} job={job} now={now} />)}</ul>}
        {results.length > 0 && (
          <ul aria-label="Benchmark results">
            {results.map(({ job, result }, index) => {
              const passRate = finiteOrNull(result.passRate);
              return (
                <li key={index}>
                  {toText(job.kind)} {shortModelName(toText(result.model))} {toText(result.suiteId)}{" "}
                  <span className={passRate !== null ? "lab-tone--" + rateTone(passRate) : ""}>{rate(result.passRate)}</span> {toText(result.passed, "0")}/{toText(result.total, "0")}{" "}
                  {job.quarantined === true ? "QUARANTINED · " + textsOf(job.quarantineReasons).join(", ") : toText(job.detail ?? job.error, "benchmark result")}
                </li>
              );
            })}
          </ul>
        )}
      </Section>
      <Section title="Local-Agent Activity" note={agentRuns.length + " recent"}>
        {agentRuns.length === 0 ? (
          <p>No local-agent runs recorded yet.</p>
        ) : (
          <ul>
            {agentRuns.map((run, index) => {
              const controls = isRecord(run.runtimeControls) ? run.runtimeControls : {};
              const facts: string[] = [];
              if (run.model) facts.push(shortModelName(toText(run.model)));
              if (run.currentPhase) facts.push("phase " + toText(run.currentPhase));
              if (finiteOrNull(run.toolCalls) !== null) facts.push(toText(run.toolCalls) + " tools");
              if (run.verificationStatus) facts.push("verify " + toText(run.verificationStatus));
              if (finiteOrNull(run.recoveryCount) !== null) facts.push(toText(run.recoveryCount) + " recoveries");
              if (run.stopReason) facts.push(toText(run.stopReason));
              if (run.checkpointResumeStatus) facts.push("resume " + toText(run.checkpointResumeStatus));
              if (Array.isArray(run.checkpointDriftedPaths) && run.checkpointDriftedPaths.length > 0) facts.push("drift " + run.checkpointDriftedPaths.length + " paths");
              if (controls.tier) facts.push("tier " + toText(controls.tier));
              if (finiteOrNull(controls.contextLength) !== null) facts.push("ctx " + toText(controls.contextLength));
              if (finiteOrNull(controls.maxToolCalls) !== null) facts.push("budget " + toText(controls.maxToolCalls) + " tools");
              if (typeof controls.exclusiveResidency === "boolean") facts.push(controls.exclusiveResidency ? "exclusive residency" : "shared residency");
              if (isRecord(run.evidence)) facts.push(run.evidence.available === true ? "card linked" : "card unavailable");
              if (typeof run.startedAt === "string" && !Number.isNaN(Date.parse(run.startedAt))) facts.push(new Date(run.startedAt).toLocaleString());
              const status = toText(run.status);
              return (
                <li key={index}>
                  <strong>{toText(run.runId)}</strong>{" "}
                  <span className={status === "pass" ? "lab-tone--green" : status === "fail" ? "lab-tone--red" : "lab-tone--cyan"}>
                    {toText(run.phase)} · {status}
                  </span>{" "}
                  <span className="lab-muted">{facts.join(" · ")}</span>
                </li>
              );
            })}
          </ul>
        )}
      </Section>
    </>
  );
}

function Campaigns({ raw }: { raw: Record<string, unknown> }) {
  const campaigns = recordsOf(raw.campaigns);
  return (
    <Section title="Campaigns" note={campaigns.length + " tracked"}>
      {campaigns.length === 0 ? (
        <p>No campaign batches have been queued yet.</p>
      ) : (
        <ul aria-label="Campaign list">
          {campaigns.slice(0, 6).map((campaign, index) => {
            const request = isRecord(campaign.request) ? campaign.request : {};
            const suiteIds = textsOf(request.suiteIds);
            const scope =
              toText(request.modelScope) +
              (request.provider ? " · " + toText(request.provider) : "") +
              " · " +
              toText(request.suiteScope) +
              (suiteIds.length > 0 ? ":" + suiteIds.join(",") : "") +
              " · " +
              toText(request.mode, "triage");
            const state = toText(campaign.state);
            const done = (finiteOr(campaign.doneJobs, 0) ?? 0) + (finiteOr(campaign.errorJobs, 0) ?? 0);
            const skipped = textsOf(campaign.skipped);
            return (
              <li key={index} className="lab-stat">
                <strong>{toText(campaign.id)}</strong> {scope} <span>{state}</span>
                <div className="lab-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(campaignProgress(campaign) * 100)}>
                  <span style={{ width: campaignProgress(campaign) * 100 + "%", background: state === "error" ? "#f87171" : state === "done" ? "#10b981" : "#22d3ee" }} />
                </div>
                <span className="lab-muted">
                  {done}/{toText(campaign.queuedJobs, "0")} finished · {toText(campaign.errorJobs, "0")} errors · {toText(campaign.requestedJobs, "0")} planned · {localTime(campaign.createdAt)}
                </span>
                {skipped.length > 0 && (
                  <p className="lab-muted" title={skipped.join("\n")}>
                    {skipped[0]}
                  </p>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}

const MATRIX_FILTERS: [string, string][] = [
  ["local", "local"],
  ["llama-server", "llama-server"],
  ["lm-studio", "LM Studio"],
  ["ollama", "Ollama"],
  ["all", "all"],
];
const LOCAL = new Set(["ollama", "lm-studio", "llama-server"]);

function Evidence({ raw, promotions, now, actions }: { raw: Record<string, unknown>; promotions: Promotion[]; now: number; actions: LabActions }) {
  const [filter, setFilter] = useState("local");
  const matrix = isRecord(raw.evidenceMatrix) ? raw.evidenceMatrix : {};
  const suites = textsOf(matrix.suites);
  const keep = (provider: string) => (filter === "all" ? true : filter === "local" ? LOCAL.has(provider) : provider === filter);
  const rows = recordsOf(matrix.rows).filter((row) => keep(toText(row.provider)));
  const stateOf = new Map(promotions.map((p) => [p.modelId, p.state]));
  const eligibility = recordsOf(raw.roleEligibility);
  const filtered = promotions.filter((p) => keep(p.provider));
  return (
    <>
      <Section
        title="Evidence Matrix"
        note={
          <>
            {rows.length} models{" "}
            <select aria-label="Provider filter" value={filter} onChange={(event) => setFilter(event.target.value)}>
              {MATRIX_FILTERS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </>
        }
      >
        <div className="lab-matrix">
          <div className="lab-matrix__grid" role="table" aria-label="Evidence matrix" style={{ gridTemplateColumns: "220px " + suites.map(() => "minmax(130px, 1fr)").join(" ") }}>
            <div role="row" style={{ display: "contents" }}>
              <span role="columnheader">model</span>
              {suites.map((suite) => (
                <span key={suite} role="columnheader">
                  {suite}
                </span>
              ))}
            </div>
            {rows.map((row, index) => {
              const cells = recordsOf(row.cells);
              const modelId = toText(row.modelId);
              return (
                <div key={modelId + index} role="row" style={{ display: "contents" }}>
                  <span role="rowheader">
                    {shortModelName(toText(row.model, modelId))} <span className="lab-muted">{toText(row.provider)}</span> <span className="lab-muted">{stateOf.get(modelId) ?? "unmeasured"}</span>
                  </span>
                  {suites.map((suite) => {
                    const cell = cells.find((candidate) => candidate.suiteId === suite);
                    const tone = cellTone(cell);
                    const total = finiteOr(cell?.total, 0)!;
                    const runs = finiteOr(cell?.runs, 0)!;
                    return (
                      <span
                        key={suite}
                        role="cell"
                        className={"lab-cell lab-cell--" + tone}
                        title={cell ? toText(row.model, modelId) + " / " + suite + ": " + rate(cell.passRate) + " (" + toText(cell.passed, "0") + "/" + total + ")" : undefined}
                      >
                        {cell === undefined || total === 0 ? (
                          "unmeasured"
                        ) : (
                          <>
                            {rate(cell.passRate)} n={total} {toText(cell.passed, "0")}/{total} · {runs} {runs === 1 ? "run" : "runs"} {formatDuration(finiteOrNull(cell.avgDurationMs))} · {cellAge(cell.latestRunAt, now)}
                          </>
                        )}
                      </span>
                    );
                  })}
                </div>
              );
            })}
          </div>
        </div>
      </Section>
      <Section title="Promotion Gates" note="evidence-backed roles">
        <ul>
          {filtered.map((promotion) => {
            const roles = recordsOf(eligibility.find((entry) => entry.modelId === promotion.modelId)?.roles);
            return (
              <li key={promotion.modelId}>
                {shortModelName(promotion.model)} <span className="lab-muted">{promotion.provider}</span> {promotion.state} n={toText(promotion.raw.measuredTasks, "0")}{" "}
                {roles.map((role) => {
                  const name = toText(role.role);
                  const eligible = role.eligible === true;
                  return (
                    <button
                      key={name}
                      type="button"
                      className={"button" + (eligible ? " lab-tone--green" : "")}
                      disabled={!eligible || actions.busy !== null}
                      title={textsOf(role.reasons).join("; ")}
                      onClick={() => actions.setMessage(promotion.modelId + " is eligible for " + name + "; routing writes are not enabled in this step.")}
                    >
                      {eligible ? "Promote " + name : name}
                    </button>
                  );
                })}
              </li>
            );
          })}
        </ul>
      </Section>
    </>
  );
}

const PRESETS: [CampaignChoice["preset"], string][] = [
  ["custom", "custom"],
  ["full-matrix", "full matrix"],
  ["agentic-qualification", "agentic qualification"],
  ["frontier-overseer", "frontier oversight"],
  ["prompt-ab", "prompt A/B"],
];
const SCOPES: [CampaignChoice["modelScope"], string][] = [
  ["unmeasured", "unmeasured local"],
  ["candidates", "candidate local"],
  ["all", "all local"],
  ["provider", "provider"],
];
const MODES = ["triage", "torture", "soak", "repeat", "role"];

function Launchers({ raw, actions }: { raw: Record<string, unknown>; actions: LabActions }) {
  const promotions = promotionsOf(raw);
  const suites = suitesOf(raw);
  const profiles = recordsOf(raw.promptProfiles).map((p) => ({ id: toText(p.id), label: toText(p.label, toText(p.id)) }));
  const open = promotions.filter((p) => p.state !== "excluded");
  const local = localModels(promotions);
  const frontier = frontierModels(promotions);
  const agentic = suites.find(isAgenticSuite) ?? null;
  const busy = actions.busy !== null;

  const [launcher, setLauncher] = useState({ modelId: "", suiteId: "", mode: "triage" });
  const [choice, setChoice] = useState<CampaignChoice>({
    preset: "custom",
    modelScope: "unmeasured",
    provider: "lm-studio",
    suiteScope: "all",
    suiteId: "",
    promptProfileId: "baseline",
    mode: "triage",
    maxJobs: "20",
    includeCloud: false,
  });

  // Defaults are chosen once, when the data first allows.
  const firstCandidate = promotions.find((p) => p.state === "candidate") ?? open[0];
  const modelId = launcher.modelId || firstCandidate?.modelId || "";
  const suiteId = launcher.suiteId || suites[0]?.suiteId || "";
  const campaignSuite = choice.suiteId || suites[0]?.suiteId || "";
  const effective = { ...choice, suiteId: campaignSuite };
  const plan = planCampaign(promotions, suites, profiles.length, effective);
  const launcherModel = promotions.find((p) => p.modelId === modelId);
  const launcherSuite = suites.find((s) => s.suiteId === suiteId);
  const presetLabel = PRESETS.find(([value]) => value === choice.preset)![1];
  const set = (patch: Partial<CampaignChoice>) => setChoice((current) => ({ ...current, ...patch }));
  const queued = (reply: Record<string, unknown>) => {
    const campaign = isRecord(reply.campaign) ? reply.campaign : {};
    return { n: Array.isArray(campaign.queuedJobs) ? campaign.queuedJobs.length : 0, requested: toText(campaign.requestedJobs, "0") };
  };

  return (
    <>
      <Section title="Agentic Qualification" note="local-only loop gate">
        <p>
          {agentic?.suiteId ?? "agentic-loop"} · {agentic?.taskCount ?? 0} tasks · {local.length} local models · {frontier.length} frontier overseers · test-first prompt
        </p>
        <p className="lab-muted">Queues role-mode runs only for Ollama and LM Studio models. Paid frontier models stay out of this qualification path.</p>
        <div className="lab-row">
          <button
            type="button"
            className="button"
            disabled={busy || agentic === null || local.length === 0}
            title={agentic === null ? "agentic-loop suite is not configured" : local.length === 0 ? "No local models available" : "Queue local-only agentic qualification"}
            onClick={() =>
              void actions.run(
                "agentic",
                async () => {
                  const body = { modelScope: "all", preset: "agentic-qualification", suiteScope: "selected", suiteIds: [agentic!.suiteId], promptProfileIds: ["test-first"], mode: "role", maxJobs: Math.min(100, Math.max(1, local.length)), includeCloud: false };
                  const { n } = queued(await queueCampaign(body, "Agentic qualification queue failed"));
                  return "Agentic qualification queued " + jobsWord(n, "local benchmark job", "local benchmark jobs") + ".";
                },
                { reload: true, fallback: "Agentic qualification queue failed" },
              )
            }
          >
            Queue Agentic Gate
          </button>
          <button
            type="button"
            className="button"
            disabled={busy || frontier.length === 0}
            title={frontier.length === 0 ? "No paid frontier overseer models configured" : "Queue opt-in frontier oversight comparison"}
            onClick={() =>
              void actions.run(
                "frontier",
                async () => {
                  const body = { modelScope: "all", preset: "frontier-overseer", suiteScope: "all", promptProfileIds: ["judge-review"], mode: "role", maxJobs: 100, includeCloud: true };
                  const { n } = queued(await queueCampaign(body, "Frontier oversight queue failed"));
                  return "Frontier oversight queued " + jobsWord(n, "comparison job", "comparison jobs") + ".";
                },
                { reload: true, fallback: "Frontier oversight queue failed" },
              )
            }
          >
            Queue Frontier Check
          </button>
        </div>
      </Section>
      <Section title="Benchmark Launcher" note="controlled experiment">
        <div className="lab-row">
          <label className="field">
            <span className="field__label">Model</span>
            <select className="field__input" value={modelId} onChange={(event) => setLauncher({ ...launcher, modelId: event.target.value })}>
              {promotions.map((p) => (
                <option key={p.modelId} value={p.modelId}>
                  {p.modelId} · {shortModelName(p.model)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Suite</span>
            <select className="field__input" value={suiteId} onChange={(event) => setLauncher({ ...launcher, suiteId: event.target.value })}>
              {suites.map((s) => (
                <option key={s.suiteId} value={s.suiteId}>
                  {s.suiteId} · {s.taskCount} tasks
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Mode</span>
            <select className="field__input" value={launcher.mode} onChange={(event) => setLauncher({ ...launcher, mode: event.target.value })}>
              {MODES.map((mode) => (
                <option key={mode}>{mode}</option>
              ))}
            </select>
          </label>
          <button
            type="button"
            className="button button--primary"
            disabled={busy || modelId === "" || suiteId === ""}
            onClick={() =>
              void actions.run(
                "benchmark",
                () => runLabJob({ kind: launcher.mode === "torture" || launcher.mode === "soak" ? launcher.mode : "triage", mode: launcher.mode, modelId, suiteId }).then(() => undefined),
                { reload: true },
              )
            }
          >
            Run Benchmark
          </button>
        </div>
        <p className="lab-muted">
          This queues one measured run for {launcherModel ? shortModelName(launcherModel.model) : "a selected model"} against {launcherSuite?.suiteId ?? "a selected suite"}
          {launcherSuite ? " (" + launcherSuite.taskCount + " task(s))" : ""}. Results appear in Benchmark Activity and update promotion evidence after the run finishes.
        </p>
      </Section>
      <Section title="Campaign Planner" note="batch qualification">
        <div className="lab-row">
          <label className="field">
            <span className="field__label">Preset</span>
            <select className="field__input" value={choice.preset} onChange={(event) => set({ preset: event.target.value as CampaignChoice["preset"] })}>
              {PRESETS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Models</span>
            <select className="field__input" value={choice.modelScope} onChange={(event) => set({ modelScope: event.target.value as CampaignChoice["modelScope"] })}>
              {SCOPES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Provider</span>
            <select className="field__input" value={choice.provider} disabled={choice.modelScope !== "provider"} onChange={(event) => set({ provider: event.target.value })}>
              {["llama-server", "lm-studio", "ollama"].map((value) => (
                <option key={value} value={value}>
                  {PROVIDER_LABELS[value]}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Suites</span>
            <select className="field__input" value={choice.suiteScope} onChange={(event) => set({ suiteScope: event.target.value as CampaignChoice["suiteScope"] })}>
              <option value="all">all suites</option>
              <option value="selected">selected suite</option>
            </select>
          </label>
          <label className="field">
            <span className="field__label">Suite</span>
            <select className="field__input" value={campaignSuite} disabled={choice.suiteScope !== "selected"} onChange={(event) => set({ suiteId: event.target.value })}>
              {suites.map((s) => (
                <option key={s.suiteId} value={s.suiteId}>
                  {s.suiteId}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Prompt</span>
            <select className="field__input" value={choice.promptProfileId} disabled={choice.preset === "prompt-ab"} onChange={(event) => set({ promptProfileId: event.target.value })}>
              {profiles.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Campaign mode</span>
            <select className="field__input" value={choice.mode} onChange={(event) => set({ mode: event.target.value })}>
              {MODES.map((mode) => (
                <option key={mode}>{mode}</option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Max Jobs</span>
            <input className="field__input" type="number" min={1} max={100} value={choice.maxJobs} onChange={(event) => set({ maxJobs: event.target.value })} />
          </label>
          <button
            type="button"
            className="button button--primary"
            disabled={busy || plan.submitted < 1 || plan.maxJobs === null}
            onClick={() =>
              void actions.run(
                "campaign",
                async () => {
                  const { n, requested } = queued(
                    await queueCampaign(
                      campaignBody(
                        effective,
                        profiles.map((p) => p.id),
                        plan.maxJobs!,
                      ),
                      "Campaign queue failed",
                    ),
                  );
                  return "Campaign queued " + n + " of " + requested + " planned benchmark jobs.";
                },
                { reload: true, fallback: "Campaign queue failed" },
              )
            }
          >
            Queue Campaign
          </button>
        </div>
        <p>
          This {presetLabel} campaign plans {plan.planned} local benchmark job(s) across {plan.models.length} model(s) and {plan.suites.length} suite(s)
          {choice.preset === "prompt-ab" ? " with " + plan.multiplier + " prompt profiles" : ""}. The queue cap will submit {plan.submitted}.
        </p>
        <label className="check">
          <input type="checkbox" checked={choice.includeCloud} onChange={(event) => set({ includeCloud: event.target.checked })} /> Include paid frontier models as optional planners/overseers.
        </label>
      </Section>
    </>
  );
}

function LoopSmoke({ raw, actions }: { raw: Record<string, unknown>; actions: LabActions }) {
  const open = promotionsOf(raw).filter((p) => p.state !== "excluded");
  const busy = actions.busy !== null;
  const [loop, setLoop] = useState({ workerId: "", judgeId: "" });
  const [smoke, setSmoke] = useState<Record<string, unknown> | null>(null);
  const workerId = loop.workerId || (open.find((p) => p.roles.includes("worker")) ?? open[0])?.modelId || "";
  const judgeId = loop.judgeId || (open.find((p) => p.roles.includes("reasoning")) ?? open[0])?.modelId || "";
  return (
      <Section title="Worker + Judge Loop" note="local autonomy smoke gate">
        <div className="lab-row">
          <label className="field">
            <span className="field__label">Worker</span>
            <select className="field__input" value={workerId} onChange={(event) => setLoop({ ...loop, workerId: event.target.value })}>
              {open.map((p) => (
                <option key={p.modelId} value={p.modelId}>
                  {p.modelId}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field__label">Judge</span>
            <select className="field__input" value={judgeId} onChange={(event) => setLoop({ ...loop, judgeId: event.target.value })}>
              {open.map((p) => (
                <option key={p.modelId} value={p.modelId}>
                  {p.modelId}
                </option>
              ))}
            </select>
          </label>
          <button
            type="button"
            className="button"
            disabled={busy || workerId === "" || judgeId === ""}
            onClick={() =>
              void actions.run(
                "loop",
                async () => {
                  const reply = await runLoopSmoke(workerId, judgeId);
                  setSmoke(reply);
                  return reply.readyForLoopPromotion === true ? "Worker + judge loop smoke gate passed." : "Loop smoke gate finished; review the judge evidence before promotion.";
                },
                { fallback: "Loop smoke failed" },
              )
            }
          >
            Run Loop Smoke
          </button>
        </div>
        {smoke !== null && (
          <p aria-label="Loop smoke result">
            {smoke.readyForLoopPromotion === true ? "ready for loop trials" : "not ready for promotion"}
            {isRecord(smoke.judge) && (
              <>
                {" · judge accuracy " + rate(smoke.judge.accuracy) + " · " + toText(smoke.judge.passed, "0") + "/" + toText(smoke.judge.total, "0") + " cases · " + formatDuration(finiteOrNull(smoke.judge.avgDurationMs))}
              </>
            )}
            {" · " + (textsOf(smoke.reasons)[0] ?? "No loop note returned.")}
          </p>
        )}
      </Section>
  );
}

function PromotionEvidence({ promotions }: { promotions: Promotion[] }) {
  const badge: Record<string, string> = { promoted: "green", candidate: "cyan", unmeasured: "muted", excluded: "red" };
  return (
      <Section title="Promotion Evidence" note="strict 90% plus repeat">
        <ul>
          {promotions.map((p) => (
            <li key={p.modelId}>
              {shortModelName(p.model)} <span className={"lab-tone--" + (badge[p.state] ?? "muted")}>{p.state}</span> {rate(p.raw.passRate)} n={toText(p.raw.measuredTasks, "0")}{" "}
              {p.raw.repeated === true ? "repeat ok" : "needs repeat"} <span className="lab-muted">{textsOf(p.raw.reasons)[0] ?? "No note"}</span>
            </li>
          ))}
        </ul>
      </Section>
  );
}

function Inventory({ raw }: { raw: Record<string, unknown> }) {
  const inventory = recordsOf(raw.inventory);
  const scorecards = recordsOf(raw.scorecards);
  return (
    <>
      <Section title="Inventory" note={inventory.length + " discovered"}>
        <ul>
          {inventory.map((entry, index) => {
            const size = finiteOrNull(entry.sizeBytes);
            return (
              <li key={index}>
                {toText(entry.name)} <span className="lab-muted">{toText(entry.provider) || "local"}</span> {size !== null && size > 0 ? (size / 1e9).toFixed(1) + " GB" : "unknown"}{" "}
                {toText(entry.parameterSize)} {toText(entry.quantization)}
              </li>
            );
          })}
        </ul>
      </Section>
      <Section title="Scorecards" note={scorecards.length + " configured"}>
        <ul>
          {scorecards.map((card, index) => (
            <li key={index}>
              {shortModelName(toText(card.model))} {rate(card.overallPassRate)} <span className="lab-muted">{toText(card.provider)}</span> n={toText(card.measuredTasks, "0")}{" "}
              {formatDuration(finiteOrNull(card.avgDurationMs))} {textsOf(card.roles).join(", ")} {toText(card.recommendation)}
            </li>
          ))}
        </ul>
      </Section>
    </>
  );
}

const STEPS: [string, string][] = [
  ["1. Add source", "Connect Ollama or LM Studio."],
  ["2. Scan", "Discover local inventory."],
  ["3. Triage", "Run fast smoke benchmarks."],
  ["4. Torture", "Prove the model under stress."],
  ["5. Promote", "Use only strict local winners."],
];

export function LabSections({ view, runs, actions, sources }: { view: LabView; runs: unknown[]; actions: LabActions; sources: ReactNode }) {
  const raw = view.raw;
  const now = Date.now();
  const promotions = promotionsOf(raw);
  const progress = isRecord(raw.matrixProgress) ? raw.matrixProgress : {};
  return (
    <>
      <Section title="Walkthrough" note="local model path">
        <ol className="lab-stats">
          {STEPS.map(([step, text]) => (
            <li key={step} className="lab-stat">
              <strong>{step}</strong> <span className="lab-muted">{text}</span>
            </li>
          ))}
        </ol>
      </Section>
      <dl className="lab-stats" aria-label="Lab figures">
        {(
          [
            ["local models", String(recordsOf(raw.inventory).length)],
            ["promoted", String(promotions.filter((p) => p.state === "promoted").length)],
            ["candidates", String(promotions.filter((p) => p.state === "candidate").length)],
            ["local matrix", rate(progress.localCompletionRate)],
          ] as const
        ).map(([label, value]) => (
          <div key={label} className="lab-stat">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <Roadmap raw={raw} actions={actions} />
      <Schedule view={view} actions={actions} />
      <Activity raw={view.scheduler.raw} runs={runs} now={now} />
      <Console raw={view.scheduler.raw} />
      <Campaigns raw={view.scheduler.raw} />
      <Evidence raw={raw} promotions={promotions} now={now} actions={actions} />
      <Launchers raw={raw} actions={actions} />
      {sources}
      <PromotionEvidence promotions={promotions} />
      <LoopSmoke raw={raw} actions={actions} />
      <Inventory raw={raw} />
    </>
  );
}

