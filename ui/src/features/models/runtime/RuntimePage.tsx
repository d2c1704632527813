import "../catalog/catalog.css";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import { memo, useEffect, useRef, useState } from "react";
import {
  applyOptimizer,
  ensureResident,
  fetchHotCache,
  fetchIni,
  fetchLifecycleQueue,
  fetchLoadActivity,
  fetchOptimizer,
  fetchPreferences,
  fetchPresets,
  fetchRunning,
  fetchServers,
  fetchTuning,
  modelRuntimeKeys,
  promoteHot,
  purgeCache,
  saveTunedProfile,
  savePreferences,
  smokeBenchmark,
  startStop,
  validateOptions,
  verifyResident,
  warmCache,
  type InferencePreset,
} from "../../../api/modelRuntime";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { VirtualTable } from "../../../components/VirtualRows";
import { toText } from "../../../lib/text";
import { plural } from "../catalog/catalogRules";
import {
  CUSTOM,
  DEFAULT_TASK_CLASS,
  LOCAL_BACKENDS,
  QUANT_CONTEXTS,
  REASONING_EFFORTS,
  SAMPLING_NUMBERS,
  TASK_CLASSES,
  applyPreset,
  canSaveCopy,
  customPresetId,
  editorStateFor,
  entryOf,
  formatMiB,
  kvLabel,
  profileId,
  residency,
  smokeReport,
  taskSettings,
  thinkingMode,
  tokensPerSecond,
  tunedProfileBody,
  withNumber,
  withStops,
  withThinking,
  type EditorState,
  type Profile,
  type ThinkingMode,
} from "./runtimeRules";
import { finiteOrNull, isRecord, listOf, messageOf, recordOf, stringOf } from "../../../lib/readers";

async function loadPage() {
  const [tuning, servers, loadActivity] = await Promise.all([fetchTuning(), fetchServers(), fetchLoadActivity()]);
  const [queue, hotCache, preferences, runtime] = await Promise.all([fetchLifecycleQueue(), fetchHotCache(), fetchPreferences(), fetchRunning()]);
  return { tuning, servers, loadActivity, queue, hotCache, preferences, runtime };
}
type PageData = Awaited<ReturnType<typeof loadPage>>;
type Notice = { tone: "success" | "error"; text: string };

function Tile({ label, value, note }: { label: string; value: string; note: string }) {
  return (
    <div className="tile" role="group" aria-label={label}>
      <div className="muted small">{label}</div>
      <div>{value}</div>
      <div className="muted small">{note}</div>
    </div>
  );
}

function BudgetTiles({ data }: { data: PageData }) {
  const r = data.tuning.resources;
  const profiles = data.tuning.models;
  const ramAvailable = finiteOrNull(r.ramAvailableMiB) ?? finiteOrNull(r.ramFreeMiB);
  return (
    <div className="tiles">
      <Tile
        label="GPU memory free"
        value={formatMiB(r.vramFreeMiB)}
        note={finiteOrNull(r.vramTotalMiB) !== null ? "of " + formatMiB(r.vramTotalMiB) : stringOf(data.tuning.resourceError) || "Unavailable"}
      />
      <Tile
        label="Available physical RAM"
        value={formatMiB(ramAvailable)}
        note={finiteOrNull(r.ramTotalMiB) !== null ? "of " + formatMiB(r.ramTotalMiB) + " · admission budget" : "Admission will fail closed"}
      />
      <Tile label="Physical RAM free" value={formatMiB(r.ramFreeMiB)} note={finiteOrNull(r.ramTotalMiB) !== null ? "of " + formatMiB(r.ramTotalMiB) : ""} />
      <Tile label="Commit headroom" value={formatMiB(r.commitAvailableMiB)} note="includes pagefile · not admission RAM" />
      <Tile label="Local profiles" value={String(profiles.filter((p) => LOCAL_BACKENDS.has(stringOf(p.backend))).length)} note="configured entries" />
      <Tile label="Quant estimates" value={String(data.tuning.quantMatrix.length)} note="artifacts resolved" />
    </div>
  );
}

function QuantMatrix({ artifacts }: { artifacts: Record<string, unknown>[] }) {
  return (
    <section className="catalog-block" aria-labelledby="quant-matrix-heading">
      <h3 id="quant-matrix-heading">Quant matrix</h3>
      <p className="muted small">
        GGUF-derived VRAM + RAM estimates by context and K/V cache type. Partial means estimated CPU offload; measurements appear only after benchmark evidence.
      </p>
      {artifacts.length === 0 ? (
        <p className="muted">No GGUF artifacts resolved from configured profiles or the LM Studio catalog.</p>
      ) : (
        <VirtualTable
          label="Quant matrix"
          count={artifacts.length}
          rowHeight={70}
          rowKey={(index) => stringOf(artifacts[index]!.path) || index}
          head={
            <tr>
              <th>Artifact</th>
              {QUANT_CONTEXTS.map((tokens) => (
                <th key={tokens}>{tokens / 1024 + "k context · K/V"}</th>
              ))}
            </tr>
          }
          render={(index) => <QuantRow artifact={artifacts[index]!} />}
        />
      )}
    </section>
  );
}

const QuantRow = memo(function QuantRow({ artifact }: { artifact: Record<string, unknown> }) {
  const cells = listOf(artifact.cells).filter(isRecord);
  return (
    <>
      <td>
        <div>{toText(artifact.family) + " · " + toText(artifact.parameterSize)}</div>
        <div className="small">{toText(artifact.model)}</div>
        <div className="muted small">
          {toText(artifact.architecture) + " · " + (stringOf(artifact.quantLabel) || "quant unknown") + " · " + formatMiB(artifact.sizeMiB) + (artifact.approximate === true ? " · approximate" : "")}
        </div>
      </td>
      {QUANT_CONTEXTS.map((tokens) => (
        <td key={tokens}>
          {cells
            .filter((cell) => cell.contextLength === tokens)
            .map((cell, cellIndex) => {
              const admission = stringOf(cell.admission);
              const tone = admission === "fits" ? "chip--success" : admission === "partial" ? "chip--warning" : admission === "refuse" ? "chip--error" : "";
              const tip =
                toText(cell.vramMiB) + " MiB VRAM · " + toText(cell.ramMiB) + " MiB RAM · " + toText(cell.gpuLayers) + "/" + toText(cell.totalLayers) + " GPU layers" + (stringOf(cell.reason) ? " · " + stringOf(cell.reason) : "");
              return (
                <span key={cellIndex} className={"chip " + tone} title={tip}>
                  {kvLabel(cell.kvCacheType) + " · " + toText(admission, "unknown")}
                </span>
              );
            })}
        </td>
      ))}
    </>
  );
});

function ProfileTable({ data, selectedId, onSelect }: { data: PageData; selectedId: string; onSelect: (id: string) => void }) {
  const profiles = data.tuning.models;
  return (
    <section className="catalog-block" aria-labelledby="profile-catalog-heading">
      <h2 id="profile-catalog-heading">Model profile catalog</h2>
      <p className="muted">
        Each entry fixes the provider, artifact, quantization, context, and runtime settings. <span>{plural(profiles.length, "profile", "profiles")}</span>
      </p>
      <div className="table-scroll">
        <VirtualTable
          label="Model profile catalog"
          count={profiles.length}
          rowHeight={120}
          scrollerClassName="virtual-rows__scroller--tall"
          rowKey={(index) => stringOf(entryOf(profiles[index]!).id) || String(index)}
          head={
            <tr>
              <th>Model profile / artifact</th>
              <th>Backend / residency</th>
              <th>Context ceiling / K/V</th>
              <th>FA / GPU / threads</th>
              <th>Admission</th>
              <th>Load / decode</th>
              <th>Receipt classes</th>
              <th>Quality / provenance</th>
            </tr>
          }
          rowProps={(index) => {
            const id = stringOf(entryOf(profiles[index]!).id);
            return { className: id === selectedId ? "is-selected" : undefined, "aria-selected": id === selectedId, onClick: () => onSelect(id) };
          }}
          render={(index) => <ProfileRow profile={profiles[index]!} servers={data.servers} onSelect={onSelect} />}
        />
      </div>
    </section>
  );
}

// Memoised on its props: a refresh that brings the same profile, or another selection, leaves its cells alone.
const ProfileRow = memo(function ProfileRow({ profile, servers, onSelect }: { profile: Profile; servers: PageData["servers"]; onSelect: (id: string) => void }) {
  const entry = entryOf(profile);
  const id = stringOf(entry.id);
  const resolved = recordOf(profile.resolvedProfile);
  const admission = isRecord(profile.admission) ? (profile.admission.admitted === true ? "fits" : "refuse") : "unknown";
  const receipt = isRecord(profile.lastReceipt) ? profile.lastReceipt : null;
  const loadMs = finiteOrNull(receipt?.loadDurationMs);
  const classes = Object.entries(recordOf(receipt?.classes)).map(([key, value]) => key + " " + toText(value));
  const quality = stringOf(recordOf(entry.qualityGate).status) || "baseline";
  const provenance = stringOf(entry.tuningSource) ? stringOf(entry.tuningSource) + " · from " + toText(entry.baselineModelId) : stringOf(entry.configurationRole) || "baseline";
  const hashKind = entry.modelHashKind === "verified-artifact-sha256" ? "Verified file SHA-256" : entry.modelHashKind === "declared-provider-identity" ? "Declared provider identity" : "Identity hash";
  return (
    <>
      <td>
        <button type="button" className="button--link" onClick={() => onSelect(id)}>
          {stringOf(entry.displayName) || toText(entry.model)}
        </button>
        <div className="muted small">{(stringOf(entry.weightQuantization) || "quantization unknown") + " · " + id}</div>
        <div className="small">{hashKind}</div>
        <code className="small">{stringOf(entry.modelHashId) || "hash unavailable"}</code>
        <div className="muted small">{[stringOf(entry.modelCreator), stringOf(entry.modelSource)].filter(Boolean).join(" · ")}</div>
      </td>
      <td>
        <div>{toText(profile.backend)}</div>
        <div className="muted small">{residency(profile, servers)}</div>
      </td>
      <td>{toText(resolved.contextLength ?? entry.contextLength, "—") + " / " + (stringOf(resolved.llamaKCacheQuantizationType) || "f16")}</td>
      <td>{(resolved.flashAttention === true ? "on" : "off") + " / " + toText(resolved.gpuLayers, "auto") + " / " + toText(resolved.cpuThreads, "auto")}</td>
      <td>{admission}</td>
      <td>
        <div>{loadMs !== null ? Math.round(loadMs / 1000) + "s" : stringOf(receipt?.status) || "No receipt"}</div>
        <div className="muted small">{tokensPerSecond(receipt?.decodeTps) ?? ""}</div>
      </td>
      <td>{classes.length > 0 ? classes.join(" · ") : "—"}</td>
      <td>
        <span className="chip">{quality}</span>
        <div className="muted small">{provenance}</div>
      </td>
    </>
  );
});

function VramEstimate({ profile }: { profile: Profile }) {
  const estimate = isRecord(profile.footprintEstimate) ? profile.footprintEstimate : null;
  const reason = stringOf(recordOf(profile.admission).reason);
  return (
    <section className="catalog-block" aria-labelledby="vram-heading">
      <h3 id="vram-heading">VRAM estimate</h3>
      <p className="muted small">GGUF-derived upper estimate for the selected profile</p>
      {estimate === null ? (
        <p className="muted">GGUF metadata is unavailable for this entry. Estimates appear when the configured artifact path or LM Studio catalog path resolves.</p>
      ) : (
        <dl className="tiles">
          {(
            [
              ["Weights", formatMiB(estimate.weightsMiB)],
              ["KV cache", formatMiB(estimate.kvMiB)],
              ["Compute", formatMiB(estimate.computeMiB)],
              ["GPU demand", formatMiB(estimate.vramMiB)],
              ["Host RAM", formatMiB(estimate.ramMiB)],
              ["Context", toText(estimate.contextLength, "—")],
            ] as const
          ).map(([label, value]) => (
            <div key={label} className="tile">
              <dt className="muted small">{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      {reason !== "" && <p className="amber">{reason}</p>}
    </section>
  );
}

type EditorProps = {
  profile: Profile;
  presets: InferencePreset[];
  busy: boolean;
  act: (action: () => Promise<string | null>) => Promise<void>;
  reloadAndSelect: (id: string) => Promise<void>;
  /** The models an action released, shown beside the running line. */
  onReleased: (ids: string[]) => void;
};

function OptionInput({ option, value, onChange }: { option: Record<string, unknown>; value: unknown; onChange: (value: unknown) => void }) {
  const key = stringOf(option.optionKey);
  const type = stringOf(option.type);
  if (type === "boolean") return <input type="checkbox" aria-label={key} checked={value === true} onChange={(event) => onChange(event.target.checked)} />;
  if (type === "enum")
    return (
      <select aria-label={key} value={value === undefined ? "" : String(value)} onChange={(event) => onChange(event.target.value === "" ? undefined : event.target.value)}>
        <option value="">Backend default</option>
        {listOf(option.enumValues).map((choice) => (
          <option key={String(choice)} value={String(choice)}>
            {String(choice)}
          </option>
        ))}
      </select>
    );
  if (type === "integer" || type === "number")
    return (
      <input
        type="number"
        aria-label={key}
        step={type === "integer" ? 1 : "any"}
        defaultValue={typeof value === "number" ? value : ""}
        onChange={(event) => {
          const text = event.target.value.trim();
          onChange(text === "" || !Number.isFinite(Number(text)) ? undefined : Number(text));
        }}
      />
    );
  return <input type="text" aria-label={key} placeholder="backend default" value={value === undefined ? "" : toText(value)} onChange={(event) => onChange(event.target.value === "" ? undefined : event.target.value)} />;
}

function ProfileEditor({ profile, presets, busy, act, reloadAndSelect, onReleased }: EditorProps) {
  const entry = entryOf(profile);
  const id = profileId(profile);
  const model = toText(entry.model);
  const [state, setState] = useState<EditorState>(() => editorStateFor(profile, DEFAULT_TASK_CLASS, presets));
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const [validation, setValidation] = useState<string[] | null>(null);
  const [receipt, setReceipt] = useState<Record<string, unknown> | null>(null);
  const [ini, setIni] = useState<{ text?: string; error?: string } | null>(null);
  const optimizer = useQuery({ queryKey: modelRuntimeKeys.optimizer(id), queryFn: () => fetchOptimizer(id) });
  const presetsKey = presets.map((preset) => preset.id).join(",");

  // A reload keeps the fields; the state is rebuilt only on selecting, or when the presets arrive.
  useEffect(() => {
    setState((before) => editorStateFor(profile, before.taskClass, presets));
    setDrafts({});
    setValidation(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, presetsKey]);

  const set = (patch: Partial<EditorState>) => setState((before) => ({ ...before, ...patch }));
  const setSettings = (settings: Record<string, unknown>) => set({ settings });
  const preset = presets.find((candidate) => candidate.id === state.presetChoice);
  const matrix = listOf(profile.supportMatrix).filter(isRecord);
  const valid = recordOf(profile.validation).valid === true;
  const context = toText(recordOf(profile.resolvedProfile).contextLength ?? entry.contextLength);
  const numberText = (key: string) => drafts[key] ?? (typeof state.settings[key] === "number" ? String(state.settings[key]) : "");
  const typeNumber = (key: string, typed: string) => {
    setDrafts((before) => ({ ...before, [key]: typed }));
    setSettings(withNumber(state.settings, key, typed));
  };
  const optimizerData = optimizer.data;
  const changes = Object.entries(recordOf(optimizerData?.changes));
  const evidence = recordOf(optimizerData?.evidenceSnapshot);

  async function saveCopy() {
    const result = tunedProfileBody(profile, state, presets);
    if ("error" in result) {
      await act(async () => {
        throw new Error(result.error);
      });
      return;
    }
    await act(async () => {
      const saved = await saveTunedProfile(id, result.body);
      await reloadAndSelect(saved);
      return "Saved new Model profile “" + saved + "” with runtime settings and the " + state.taskClass + " inference assignment.";
    });
  }

  return (
    <section className="catalog-block" aria-labelledby="editor-heading">
      <h2 id="editor-heading">Runtime profile editor</h2>
      <p className="muted small">Requested values · resolved controls · backend support</p>
      <div>
        <strong>{id}</strong> <span className="muted">{toText(profile.backend) + " · " + (stringOf(entry.configurationRole) || "baseline")}</span>{" "}
        <span className={"chip " + (valid ? "chip--success" : "chip--warning")}>{valid ? "valid" : "needs review"}</span>
      </div>
      {matrix.map((option) => {
        const key = stringOf(option.optionKey);
        const supported = option.supported === true;
        return (
          <div key={key} className={supported ? "" : "muted"}>
            <div>
              <code>{key}</code> <span className="small">{supported ? stringOf(option.type) : "unsupported"}</span>
            </div>
            <div className="muted small">{toText(option.description) + (stringOf(option.reason) ? " — " + stringOf(option.reason) : "")}</div>
            {supported && (
              <OptionInput
                option={option}
                value={state.options[key]}
                onChange={(value) =>
                  setState((before) => {
                    const options = { ...before.options };
                    if (value === undefined) delete options[key];
                    else options[key] = value;
                    return { ...before, options };
                  })
                }
              />
            )}
          </div>
        );
      })}
      <label>
        <span>New Model profile ID</span>
        <input type="text" value={state.newId} onChange={(event) => set({ newId: event.target.value })} />
      </label>
      <label>
        <span>Provider endpoint for this profile</span>
        <input type="text" placeholder="http://127.0.0.1:8085/v1" value={state.endpoint} onChange={(event) => set({ endpoint: event.target.value })} />
      </label>
      <fieldset className="catalog-provider">
        <legend>{"Inference preset assignment · " + (context === "" ? "context unspecified" : context + " context")}</legend>
        <p className="muted small">
          Choose a reusable preset, assign it to a task class, then save a new model profile. The assignment is resolved by REZ for matching task classes.
        </p>
        <p className="muted small">Qwen message starts (`&lt;|im_start|&gt;`) come from the model chat template; stop strings are part of the selected preset.</p>
        <label>
          <span>Inference preset</span>
          <select value={state.presetChoice} onChange={(event) => set({ presetChoice: event.target.value })}>
            {presets.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {toText(candidate.label) || candidate.id}
              </option>
            ))}
            {!presets.some((candidate) => candidate.id === state.presetChoice) && state.presetChoice !== CUSTOM && <option value={state.presetChoice}>{state.presetChoice}</option>}
            <option value={CUSTOM}>Custom settings</option>
          </select>
        </label>
        <label>
          <span>Assign to task class</span>
          <select
            value={state.taskClass}
            onChange={(event) => {
              setDrafts({});
              set({ taskClass: event.target.value, settings: taskSettings(entry, event.target.value) });
            }}
          >
            {TASK_CLASSES.map((task) => (
              <option key={task.id} value={task.id}>
                {task.label}
              </option>
            ))}
          </select>
        </label>
        {state.presetChoice !== CUSTOM && (
          <button
            type="button"
            className="button"
            disabled={preset === undefined}
            onClick={() => {
              if (preset === undefined) return;
              setDrafts({});
              setState((before) => applyPreset(before, preset));
            }}
          >
            Apply preset
          </button>
        )}
        {state.presetChoice === CUSTOM && (
          <label>
            <span>Custom inference preset ID</span>
            <input type="text" placeholder="my_coding_preset" value={state.customId} onChange={(event) => set({ customId: customPresetId(event.target.value) })} />
          </label>
        )}
        <label>
          <span>Thinking mode</span>
          <select value={thinkingMode(state.settings)} onChange={(event) => setSettings(withThinking(state.settings, event.target.value as ThinkingMode))}>
            <option value="default">REZ default (off)</option>
            <option value="off">Off</option>
            <option value="on">On</option>
          </select>
        </label>
        <label>
          <span>Max output tokens</span>
          <input type="number" step={1} placeholder="provider default" value={numberText("maxTokens")} onChange={(event) => typeNumber("maxTokens", event.target.value)} />
        </label>
        <label>
          <span>Reasoning effort</span>
          <select
            value={stringOf(state.settings.reasoningEffort)}
            onChange={(event) => {
              const settings = { ...state.settings };
              if (event.target.value === "") delete settings.reasoningEffort;
              else settings.reasoningEffort = event.target.value;
              setSettings(settings);
            }}
          >
            <option value="">Provider default</option>
            {REASONING_EFFORTS.map((effort) => (
              <option key={effort} value={effort}>
                {effort}
              </option>
            ))}
          </select>
        </label>
        {SAMPLING_NUMBERS.map((key) => (
          <label key={key}>
            <span>{key}</span>
            <input
              type="number"
              step={key === "topK" || key === "seed" ? 1 : 0.05}
              placeholder="provider default"
              value={numberText(key)}
              onChange={(event) => typeNumber(key, event.target.value)}
            />
          </label>
        ))}
        <label>
          <span>Stop sequence(s), comma separated</span>
          <input
            type="text"
            value={drafts.stop ?? listOf(state.settings.stop).map(String).join(", ")}
            onChange={(event) => {
              setDrafts((before) => ({ ...before, stop: event.target.value }));
              setSettings(withStops(state.settings, event.target.value));
            }}
          />
        </label>
        <label>
          <span>System prompt for direct generation</span>
          <textarea placeholder="Optional model-specific system prompt" value={state.systemPrompt} onChange={(event) => set({ systemPrompt: event.target.value })} />
        </label>
        <label>
          <span>Recommendation / experiment source URL</span>
          <input type="text" value={state.sourceUrl} onChange={(event) => set({ sourceUrl: event.target.value })} />
        </label>
        <button type="button" className="button button--primary" disabled={busy || !canSaveCopy(state.newId, id)} onClick={() => void saveCopy()}>
          Save new model profile with this assignment
        </button>
      </fieldset>
      {validation !== null && validation.length > 0 && (
        <ul className="amber">
          {validation.map((error, index) => (
            <li key={index}>{error}</li>
          ))}
        </ul>
      )}
      <div className="button-row">
        <button type="button" className="button" disabled={busy} onClick={() => void act(async () => (onReleased(await startStop(id, "start")), "Load request completed for " + model + "."))}>
          Load
        </button>
        <button type="button" className="button" disabled={busy} onClick={() => void act(async () => (onReleased(await startStop(id, "stop")), "Unload request completed for " + model + "."))}>
          Unload
        </button>
        <button
          type="button"
          className="button"
          disabled={busy}
          onClick={() =>
            void act(async () => {
              const answer = await verifyResident(id);
              onReleased(answer.evicted);
              if (!answer.verified) throw new Error("Verification did not find " + model + " resident.");
              return "Verified " + model + " is resident.";
            })
          }
        >
          Verify
        </button>
        <button
          type="button"
          className="button"
          disabled={busy}
          onClick={() =>
            void act(async () => {
              const answer = await smokeBenchmark(id);
              onReleased(answer.evicted);
              setReceipt(answer.receipt);
              return smokeReport(model, answer.receipt);
            })
          }
        >
          Smoke benchmark
        </button>
        <button
          type="button"
          className="button"
          disabled={busy}
          onClick={() =>
            void act(async () => {
              const answer = await validateOptions(id, state.options);
              setValidation(answer.errors);
              if (answer.valid) return "Runtime profile is valid.";
              throw new Error(answer.errors.length > 0 ? answer.errors.join("; ") : "Profile is invalid.");
            })
          }
        >
          Validate runtime settings
        </button>
      </div>
      {receipt !== null && (
        <div className="catalog-panel" aria-label="Provisional smoke receipt">
          <strong>Provisional smoke receipt</strong>
          <p>
            {(tokensPerSecond(receipt.decodeTps) !== null
              ? tokensPerSecond(receipt.decodeTps) + (receipt.throughputSource === "provider" ? " · provider reported" : " · wall-clock estimate")
              : "Throughput unavailable") +
              (finiteOrNull(receipt.completionTokens) !== null ? " · " + receipt.completionTokens + " tokens" : "") +
              (finiteOrNull(receipt.inferenceDurationMs) !== null ? " · " + (finiteOrNull(receipt.inferenceDurationMs)! / 1000).toFixed(1) + "s" : "")}
          </p>
          {stringOf(receipt.persistenceId) !== "" && <code className="small">{stringOf(receipt.persistenceId)}</code>}
        </div>
      )}
      <section className="catalog-panel" aria-label="Optimizer candidate">
        <strong> Optimizer candidate</strong>
        {optimizer.isError ? (
          <Alert tone="error">{messageOf(optimizer.error, "Could not read the optimizer.")}</Alert>
        ) : optimizerData === undefined ? (
          <p className="muted">Checking optimizer results…</p>
        ) : optimizerData.available === true ? (
          <>
            <p className="small">
              {toText(evidence.backend) +
                " · " +
                toText(evidence.model) +
                (tokensPerSecond(evidence.decodeTps) ? " · " + tokensPerSecond(evidence.decodeTps) : "") +
                (stringOf(optimizerData.hardwareFingerprint) ? " · " + stringOf(optimizerData.hardwareFingerprint) : "")}
            </p>
            {changes.length === 0 ? (
              <p className="muted">No runtime changes in this candidate.</p>
            ) : (
              <ul>
                {changes.map(([key, change]) => (
                  <li key={key}>{key + ": " + toText(recordOf(change).from, "default") + " → " + toText(recordOf(change).to, "default")}</li>
                ))}
              </ul>
            )}
            <button
              type="button"
              className="button"
              disabled={busy || !canSaveCopy(state.newId, id)}
              onClick={() =>
                void act(async () => {
                  const saved = await applyOptimizer(id, state.newId.trim());
                  await reloadAndSelect(saved);
                  return "Saved optimizer candidate “" + saved + "” as provisional.";
                })
              }
            >
              Save optimizer candidate as provisional copy
            </button>
          </>
        ) : (
          <p className="muted">{stringOf(optimizerData.error) || stringOf(optimizerData.reason) || "Checking optimizer results…"}</p>
        )}
        <p className="muted small">Applying copies evidence and hardware provenance; it never promotes quality status.</p>
      </section>
      {profile.backend === "llama-server" && (
        <section className="catalog-panel" aria-label="llama-server INI preview">
          <strong>llama-server INI preview</strong>{" "}
          <button
            type="button"
            className="button button--ghost"
            onClick={() => {
              fetchIni(id).then(
                (text) => setIni({ text }),
                (error: unknown) => setIni({ error: messageOf(error, "Could not read the INI.") }),
              );
            }}
          >
            Preview
          </button>
          <p className="muted small">
            Generated from the resolved profile; reflects what the next `load` would write to the router preset. Editing an already-resident model id's knobs requires a
            router restart to take effect.
          </p>
          {ini?.text !== undefined && <pre>{ini.text}</pre>}
          {ini?.error !== undefined && <Alert tone="error">{ini.error}</Alert>}
        </section>
      )}
    </section>
  );
}

export function RuntimePage() {
  const queryClient = useQueryClient();
  const page = useQuery({ queryKey: modelRuntimeKeys.page, queryFn: loadPage });
  const presets = useQuery({ queryKey: modelRuntimeKeys.presets, queryFn: fetchPresets, staleTime: Infinity });
  const [selected, setSelected] = useState<string>("");
  const [notice, setNotice] = useState<Notice | null>(null);
  const [released, setReleased] = useState<string[]>([]);
  const [acting, setActing] = useState(false);
  const [preferred, setPreferred] = useState<string[] | null>(null);
  const preferredRef = useRef<string[] | null>(null);
  const saving = useRef<Promise<void>>(Promise.resolve());

  const data = page.data;
  const profiles = data?.tuning.models ?? [];
  const selectedProfile = profiles.find((profile) => profileId(profile) === selected) ?? profiles[0];
  const selectedId = profileId(selectedProfile);
  const busy = acting || page.isFetching;
  // The checkboxes show the server's list until the first save; later saves build on the latest.
  const shownPreferred = preferred ?? data?.preferences ?? [];

  async function reload() {
    await queryClient.refetchQueries({ queryKey: modelRuntimeKeys.page, exact: true });
  }

  async function act(action: () => Promise<string | null>) {
    setActing(true);
    setNotice(null);
    try {
      const text = await action();
      if (text !== null) setNotice({ tone: "success", text });
    } catch (error) {
      setNotice({ tone: "error", text: messageOf(error, "The request failed.") });
    } finally {
      setActing(false);
    }
    await reload();
  }

  function togglePreferred(name: string, keep: boolean) {
    const base = preferredRef.current ?? shownPreferred;
    const next = keep ? [...base.filter((entry) => entry !== name), name] : base.filter((entry) => entry !== name);
    preferredRef.current = next;
    setPreferred(next);
    // Saves go one after another, each with the list as it was at its click.
    saving.current = saving.current.then(() =>
      savePreferences(next).then(
        () => setNotice({ tone: "success", text: "Residency priorities saved." }),
        (error: unknown) => setNotice({ tone: "error", text: messageOf(error, "Could not save residency priorities.") }),
      ),
    );
  }

  const header = (
    <header className="page-header">
      <p className="muted small"> Runtime control</p>
      <h1>Model Tuning</h1>
      <p className="muted">Inspect resolved local-model settings, check memory admission, and save reproducible tuned copies without changing their baselines.</p>
      <button type="button" className="button" disabled={busy} onClick={() => void reload()}>
        <RefreshCw size={14} aria-hidden="true" /> Refresh
      </button>
    </header>
  );
  if (data === undefined) {
    return (
      <div className="models-page runtime-page">
        {header}
        {page.isError ? <Alert tone="error">{messageOf(page.error, "Could not load model tuning.")}</Alert> : <Busy label="Loading model tuning…" />}
      </div>
    );
  }

  const running = data.runtime.running;
  const selectedModel = toText(entryOf(selectedProfile).model);
  const llamaProfiles = profiles.filter((profile) => profile.backend === "llama-server").slice(0, 6);
  const activity = data.loadActivity;

  return (
    <div className="models-page runtime-page">
      {header}
      <p>
        {running.length === 0 ? "Nothing is running." : "Running now: " + running.map((entry) => toText(entry.provider) + " · " + toText(entry.id)).join(", ")}
        {!data.runtime.exclusive && <span className="amber"> — More than one provider is running; Load releases the others first.</span>}
        {released.length > 0 && <span className="muted">{" (released: " + released.join(", ") + ")"}</span>}
      </p>
      {page.isError && <Alert tone="error">{messageOf(page.error, "Could not load model tuning.")}</Alert>}
      {presets.isError && <Alert tone="error">{"Could not load inference presets: " + messageOf(presets.error, "request failed")}</Alert>}
      {notice && <Alert tone={notice.tone}>{notice.text}</Alert>}

      <section className="catalog-block" aria-labelledby="queue-heading">
        <h2 id="queue-heading">Lifecycle queue</h2>
        <p className="muted">
          Queue, residency, and warm-up state from the centralized lifecycle manager. <span>{data.queue.jobs.length + " jobs"}</span>
        </p>
        {data.queue.lanes.length === 0 ? (
          <p className="muted">No active provider lanes.</p>
        ) : (
          <ul className="plain-list">
            {data.queue.lanes.map((lane, index) => (
              <li key={index}>
                {(stringOf(lane.provider) || "local") + " · " + toText(lane.laneId)}{" "}
                <span className="muted">{(stringOf(lane.residentModel) || "cold") + " · " + (finiteOrNull(lane.queuedJobs) ?? listOf(lane.queuedJobs).length) + " queued"}</span>
              </li>
            ))}
          </ul>
        )}
        <div className="button-row">
          <button type="button" className="button" disabled={busy || selectedId === ""} onClick={() => void act(async () => (await ensureResident(selectedId), "Lifecycle manager ensured " + selectedModel + " is resident."))}>
            Ensure selected resident
          </button>
          <button type="button" className="button" disabled={busy || selectedId === ""} onClick={() => void act(async () => (await promoteHot(selectedId), "Promoted " + selectedModel + " to the hot storage tier."))}>
            Promote to hot storage
          </button>
        </div>
      </section>

      <section className="catalog-block" aria-labelledby="residency-heading">
        <h2 id="residency-heading">Residency and hot cache</h2>
        <p className="muted">
          Keep frequent defaults resident when memory allows; cold copies use the configured NVMe cache. <span className="chip">{data.hotCache.enabled ? "cache enabled" : "cache disabled"}</span>
        </p>
        <p>{data.hotCache.entries.length + " cached models · " + formatMiB((finiteOrNull(data.hotCache.totalBytes) ?? 0) / 1_048_576)}</p>
        {llamaProfiles.map((profile) => {
          const name = toText(entryOf(profile).model);
          return (
            <label key={profileId(profile)} className="checkbox">
              <input type="checkbox" checked={shownPreferred.includes(name)} onChange={(event) => togglePreferred(name, event.target.checked)} />
              <span>{"Keep priority: " + name}</span>
            </label>
          );
        })}
        <div className="button-row">
          <button type="button" className="button" disabled={busy || !data.hotCache.enabled} onClick={() => void act(async () => (await warmCache(), "Configured models warmed into the NVMe cache."))}>
            Warm configured cache
          </button>
          <button type="button" className="button" disabled={busy || !data.hotCache.enabled} onClick={() => void act(async () => (await purgeCache(), "NVMe hot cache purged."))}>
            Purge cache
          </button>
        </div>
      </section>

      <BudgetTiles data={data} />

      <section className="catalog-block" aria-labelledby="servers-heading">
        <h2 id="servers-heading">Local servers</h2>
        <p className="muted">Read-only health and resident-model state</p>
        {activity !== null && stringOf(activity.phase) !== "" && (
          <p>{"Load activity: " + stringOf(activity.phase) + (stringOf(activity.model) ? " · " + stringOf(activity.model) : "") + (finiteOrNull(activity.percent) !== null ? " · " + activity.percent + "%" : "")}</p>
        )}
        {data.servers.length === 0 ? (
          <p className="muted">No local provider entries configured.</p>
        ) : (
          <ul className="plain-list" aria-label="Local servers">
            {data.servers.map((server, index) => {
              const instances = finiteOrNull(server.loadedInstances) ?? 0;
              const models = listOf(server.loadedModels).map((name) => toText(name));
              return (
                <li key={index}>
                  <strong>{toText(server.backend)}</strong> <span className={"chip " + (server.reachable === true ? "chip--success" : "chip--error")}>{server.reachable === true ? "reachable" : "unavailable"}</span>{" "}
                  <span className="muted small">{toText(server.endpoint)}</span>{" "}
                  <span>{instances + " resident " + (instances === 1 ? "instance" : "instances") + (models.length > 0 ? " · " + models.join(", ") : "")}</span>
                  {stringOf(server.error) !== "" && <div className="amber small">{stringOf(server.error)}</div>}
                </li>
              );
            })}
          </ul>
        )}
      </section>

      <ProfileTable data={data} selectedId={selectedId} onSelect={setSelected} />
      {selectedProfile !== undefined && <VramEstimate profile={selectedProfile} />}
      <QuantMatrix artifacts={data.tuning.quantMatrix} />
      {selectedProfile === undefined ? (
        <p className="muted">Choose a configured model to inspect its controls.</p>
      ) : (
        <ProfileEditor
          key={selectedId}
          profile={selectedProfile}
          presets={presets.data ?? []}
          busy={busy}
          act={act}
          onReleased={setReleased}
          reloadAndSelect={async (id) => setSelected(id)}
        />
      )}
    </div>
  );
}
