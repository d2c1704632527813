import "./catalog.css";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { Link } from "react-router";
import {
  CatalogActionError,
  createVariant,
  fetchCatalog,
  fetchRetired,
  modelCatalogKeys,
  refreshProfile,
  repointProfile,
  restoreRetired,
  retireMissing,
  retireProfile,
  setLifecycle,
  signalCatalogChanged,
  type CatalogModel,
  type LifecycleAction,
  type RefreshPreview,
  type RetiredModel,
  type RetirePlan,
} from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { LongSelect } from "../../../components/LongSelect";
import { VirtualRows, VirtualTable } from "../../../components/VirtualRows";
import { toText } from "../../../lib/text";
import { ModelAssignmentsEditor } from "./ModelAssignmentsEditor";
import {
  CONTEXT_WINDOWS,
  changeValue,
  firstFolder,
  hashKindLabel,
  headBadge,
  loopAssignmentChips,
  modelName,
  plural,
  providerLabel,
  roleLabel,
  variantBases,
  variantRequest,
} from "./catalogRules";
import { isRecord, listOf, messageOf, stringOf } from "../../../lib/readers";

type Failure = { text: string; blockers: string[] };
const failureOf = (error: unknown): Failure => ({
  text: messageOf(error, "The request failed."),
  blockers: error instanceof CatalogActionError ? error.blockers : [],
});

function FailureBox({ failure }: { failure: Failure | null }) {
  if (failure === null) return null;
  return (
    <Alert tone="error">
      <p>{failure.text}</p>
      {failure.blockers.length > 0 && (
        <ul>
          {failure.blockers.map((blocker, index) => (
            <li key={index}>{blocker}</li>
          ))}
        </ul>
      )}
    </Alert>
  );
}

function Warnings({ warnings }: { warnings: string[] }) {
  if (warnings.length === 0) return null;
  return (
    <Alert tone="warning">
      <ul>
        {warnings.map((warning, index) => (
          <li key={index}>{warning}</li>
        ))}
      </ul>
    </Alert>
  );
}

function VariantBlock({ models, onChanged }: { models: CatalogModel[]; onChanged: () => void }) {
  const bases = variantBases(models);
  const [baseId, setBaseId] = useState("");
  const [tokens, setTokens] = useState<number>(CONTEXT_WINDOWS[0].tokens);
  const [acknowledge, setAcknowledge] = useState(false);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ tone: "success" | "error"; text: string } | null>(null);
  if (bases.length === 0) return null;
  const base = bases.find((model) => model.id === baseId) ?? bases[0]!;
  const tressolan = base.provider === "tressolan";
  async function create() {
    setBusy(true);
    setResult(null);
    try {
      const id = await createVariant(variantRequest(base, tokens, acknowledge));
      setResult({ tone: "success", text: "Created " + id });
      onChanged();
    } catch (error) {
      setResult({ tone: "error", text: messageOf(error, "Could not create the variant.") });
    } finally {
      setBusy(false);
    }
  }
  return (
    <section className="catalog-block" aria-label="Context variant">
      <label>
        <span>Base profile</span>
        <LongSelect
          value={String(base.id)}
          onChange={(event) => setBaseId(event.target.value)}
          options={bases.map((model) => ({ value: String(model.id), label: model.provider === "tressolan" ? toText(model.id) : modelName(model) }))}
        />
      </label>
      <label>
        <span>Context window</span>
        <select value={tokens} onChange={(event) => setTokens(Number(event.target.value))}>
          {CONTEXT_WINDOWS.map((window) => (
            <option key={window.tokens} value={window.tokens}>
              {window.label}
            </option>
          ))}
        </select>
      </label>
      {tressolan ? (
        <p className="muted small">The fit is not checked for Tressolan: the first load measures it.</p>
      ) : (
        <label className="checkbox">
          <input type="checkbox" checked={acknowledge} onChange={(event) => setAcknowledge(event.target.checked)} />
          <span>Create even if the fit is unverified</span>
        </label>
      )}
      <button type="button" className="button" disabled={busy} onClick={() => void create()}>
        Create variant
      </button>
      {result && <Alert tone={result.tone}>{result.text}</Alert>}
    </section>
  );
}

function LoopAssignments({ models }: { models: CatalogModel[] }) {
  return (
    <section className="catalog-block" aria-labelledby="loop-assignments-heading">
      <h2 id="loop-assignments-heading">Corvane loop assignments</h2>
      <p className="muted">Global assignments may use any provider. Provider fallbacks are deliberately limited to models registered for that provider.</p>
      <VirtualRows
        count={models.length}
        label="Corvane loop assignments"
        className="catalog-loop"
        rowKey={(index) => toText(models[index]!.id)}
        render={(index) => {
          const model = models[index]!;
          const chips = loopAssignmentChips(model);
          return (
            <>
              <span>{providerLabel(model.provider) + " · " + modelName(model)}</span>{" "}
              {chips.length === 0 ? (
                <span className="muted">No loop assignment</span>
              ) : (
                chips.map((chip) => (
                  <span key={chip} className="chip">
                    {chip}
                  </span>
                ))
              )}
            </>
          );
        }}
      />
    </section>
  );
}

function RetireMissingBlock({ models, onChanged }: { models: CatalogModel[]; onChanged: () => void }) {
  const missing = models.filter((model) => model.fileMissing === true).length;
  const [plan, setPlan] = useState<RetirePlan | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  if (missing === 0 && plan === null) return null;
  const retired = listOf(plan?.retired).map((id) => toText(id));
  const blocked = listOf(plan?.blocked).filter(isRecord);
  async function ask(apply: boolean) {
    setBusy(true);
    setFailure(null);
    try {
      const answer = await retireMissing(apply);
      if (apply) {
        setPlan(null);
        onChanged();
      } else setPlan(answer);
    } catch (error) {
      setFailure(failureOf(error));
    } finally {
      setBusy(false);
    }
  }
  return (
    <section className="catalog-block" aria-label="Retire profiles with missing files">
      <button type="button" className="button" disabled={busy} onClick={() => void ask(false)}>
        {"Retire profiles with missing files (" + missing + ")"}
      </button>
      <FailureBox failure={failure} />
      {plan !== null && (
        <div className="catalog-panel">
          {retired.length === 0 ? (
            <p>Nothing can be retired right now.</p>
          ) : (
            <>
              <p>{plural(retired.length, "profile", "profiles") + " will be retired (their file is gone). They stay in the database and can be restored."}</p>
              <VirtualRows count={retired.length} label="Profiles to retire" rowHeight={22} rowKey={(index) => retired[index]! + "\u0000" + index} render={(index) => retired[index]!} />
            </>
          )}
          {blocked.length > 0 && (
            <>
              <p>Kept, because something still uses them:</p>
              <VirtualRows
                count={blocked.length}
                label="Profiles kept"
                rowHeight={22}
                render={(index) =>
                  toText(blocked[index]!.id) +
                  ": " +
                  listOf(blocked[index]!.blockers)
                    .filter(isRecord)
                    .map((blocker) => toText(blocker.detail))
                    .join("; ")
                }
              />
            </>
          )}
          {retired.length > 0 && (
            <button type="button" className="button button--danger" disabled={busy} onClick={() => void ask(true)}>
              {"Retire " + plural(retired.length, "profile", "profiles")}
            </button>
          )}
          <button type="button" className="button button--ghost" onClick={() => setPlan(null)}>
            {retired.length === 0 ? "Close" : "Cancel"}
          </button>
        </div>
      )}
    </section>
  );
}

type Panel = "refresh" | "repoint" | "retire";

function RowActions({ model, onChanged }: { model: CatalogModel; onChanged: () => void }) {
  const id = stringOf(model.id);
  const hasFile = stringOf(model.artifactPath) !== "";
  const [panel, setPanel] = useState<Panel | null>(null);
  const [verifyHash, setVerifyHash] = useState(false);
  const [preview, setPreview] = useState<RefreshPreview | null>(null);
  const [path, setPath] = useState("");
  const [warnings, setWarnings] = useState<string[]>([]);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [busy, setBusy] = useState(false);

  function open(next: Panel) {
    setPanel(panel === next ? null : next);
    setFailure(null);
    setWarnings([]);
    setPreview(null);
  }
  async function run(action: () => Promise<void>) {
    setBusy(true);
    setFailure(null);
    try {
      await action();
    } catch (error) {
      setFailure(failureOf(error));
    } finally {
      setBusy(false);
    }
  }
  const askRefresh = (apply: boolean) =>
    run(async () => {
      const answer = await refreshProfile(id, apply, verifyHash);
      setPreview(apply ? { ...answer, applied: true } : answer);
      setWarnings(listOf(answer.warnings).map((warning) => toText(warning)));
      if (apply) onChanged();
    });
  const changes = listOf(preview?.changes).filter(isRecord);
  const name = stringOf(model.displayName) || id;

  return (
    <div className="catalog-actions">
      <div className="button-row">
        {hasFile && (
          <button type="button" className="button button--ghost" aria-pressed={panel === "refresh"} onClick={() => open("refresh")}>
            Refresh from file
          </button>
        )}
        {hasFile && (
          <button type="button" className="button button--ghost" aria-pressed={panel === "repoint"} onClick={() => open("repoint")}>
            Repoint…
          </button>
        )}
        <button type="button" className="button button--ghost" aria-pressed={panel === "retire"} onClick={() => open("retire")}>
          Retire…
        </button>
      </div>
      {panel === "refresh" && (
        <div className="catalog-panel">
          <label className="checkbox">
            <input type="checkbox" checked={verifyHash} onChange={(event) => setVerifyHash(event.target.checked)} />
            <span> Verify the file hash when refreshing (slow for large files)</span>
          </label>
          {preview === null ? (
            <button type="button" className="button" disabled={busy} onClick={() => void askRefresh(false)}>
              Refresh from file
            </button>
          ) : changes.length === 0 ? (
            <p>This profile already matches the file.</p>
          ) : (
            <>
              <p>The file says this differs from the profile:</p>
              <ul>
                {changes.map((change, index) => (
                  <li key={index}>{toText(change.field) + ": " + changeValue(change.from) + " → " + changeValue(change.to)}</li>
                ))}
              </ul>
              <p className="muted small">Your tuned options, context choice and display name are kept. The profile hash changes.</p>
              {preview.applied === true ? (
                <p>Applied.</p>
              ) : (
                <button type="button" className="button button--primary" disabled={busy} onClick={() => void askRefresh(true)}>
                  Apply refresh
                </button>
              )}
            </>
          )}
        </div>
      )}
      {panel === "repoint" && (
        <div className="catalog-panel">
          <p className="muted small">Use this when the same file was renamed or moved. A different file is refused: register it as a new model instead.</p>
          <label>
            <span>New path to the same file</span>
            <input type="text" value={path} onChange={(event) => setPath(event.target.value)} />
          </label>
          <button
            type="button"
            className="button"
            disabled={busy || path.trim() === ""}
            onClick={() =>
              void run(async () => {
                setWarnings(await repointProfile(id, path.trim()));
                onChanged();
              })
            }
          >
            Check and repoint
          </button>
        </div>
      )}
      {panel === "retire" && (
        <div className="catalog-panel">
          <p>{name + " will be hidden from pickers and the catalog. It stays in the database with its history and can be restored."}</p>
          <button
            type="button"
            className="button button--danger"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                await retireProfile(id);
                setPanel(null);
                onChanged();
              })
            }
          >
            Retire model
          </button>
          <button type="button" className="button button--ghost" onClick={() => setPanel(null)}>
            Cancel
          </button>
        </div>
      )}
      <FailureBox failure={failure} />
      <Warnings warnings={warnings} />
    </div>
  );
}

function CatalogTable({ models, locations, onChanged }: { models: CatalogModel[]; locations: unknown; onChanged: () => void }) {
  if (models.length === 0) return <p className="muted">No enabled models are registered yet. Start with Settings.</p>;
  return (
    <div className="table-scroll">
      <VirtualTable
        className="data-table catalog-table"
        label="Model profiles"
        count={models.length}
        rowHeight={140}
        scrollerClassName="virtual-rows__scroller--tall"
        rowKey={(index) => toText(models[index]!.id)}
        head={
          <tr>
            <th>Model artifact</th>
            <th>Model identity</th>
            <th>Provider</th>
            <th>App-wide roles</th>
            <th>Location / endpoint</th>
            <th>Actions</th>
          </tr>
        }
        render={(index) => {
          const model = models[index]!;
            const file = isRecord(model.file) ? model.file : null;
            const digest = stringOf(model.configurationDigest);
            const roles = listOf(isRecord(model.assignments) && Array.isArray(model.assignments.appWide) ? model.assignments.appWide : model.roles);
            const location = stringOf(model.artifactPath) || firstFolder(locations, stringOf(model.provider)) || stringOf(model.endpoint);
            return (
              <>
                <td>
                  <div>{stringOf(model.displayName) || modelName(model)}</div>
                  <div className="muted small">{stringOf(model.weightQuantization) || "quantization unknown"}</div>
                  <div className="muted small">{[stringOf(model.modelCreator), stringOf(model.modelSource)].filter(Boolean).join(" · ")}</div>
                  <div className="muted small">{"Profile: " + toText(model.id)}</div>
                </td>
                <td>
                  <div>{hashKindLabel(model.modelHashKind)}</div>
                  <code className="small">{stringOf(model.modelHashId) || stringOf(model.artifactDigest) || "hash unavailable"}</code>
                  {digest !== "" && <div className="muted small">{"Profile hash: " + digest.slice(0, 19) + "…"}</div>}
                  {file && (
                    <div className="small">
                      {toText(file.fileName)} <span className="chip">{headBadge(file.head)}</span> {toText(file.architectureClass)}{" "}
                      {toText(file.creator) + (stringOf(file.trust) ? " · " + stringOf(file.trust) : "")}
                    </div>
                  )}
                </td>
                <td>
                  <div>{providerLabel(model.provider)}</div>
                  {model.lifecycleOwner === "external" && <div className="muted small">Lifecycle: external</div>}
                </td>
                <td>{roles.length === 0 ? "—" : roles.map(roleLabel).join(", ")}</td>
                <td>
                  <span className="small">{location}</span> {model.fileMissing === true && <span className="chip chip--error">File not found</span>}
                </td>
                <td>
                  <RowActions model={model} onChanged={onChanged} />
                </td>
              </>
            );
          }}
      />
    </div>
  );
}

function RetiredList({ onChanged }: { onChanged: () => void }) {
  const retired = useQuery({ queryKey: modelCatalogKeys.retired, queryFn: fetchRetired });
  const [shown, setShown] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (retired.isError) return <Alert tone="error">Could not load retired models.</Alert>;
  const models = retired.data ?? [];
  if (models.length === 0) return null;
  async function act(model: RetiredModel, action: LifecycleAction | "restore-call") {
    setBusy(true);
    setFailure(null);
    try {
      if (action === "restore-call") await restoreRetired(stringOf(model.id));
      else await setLifecycle(stringOf(model.id), action);
      onChanged();
    } catch (error) {
      setFailure(messageOf(error, action === "restore-call" ? "Could not restore the model." : "Could not " + action + " the model."));
    } finally {
      setBusy(false);
    }
  }
  return (
    <section className="catalog-block" aria-label="Retired models">
      <button type="button" className="button button--ghost" aria-expanded={shown} onClick={() => setShown(!shown)}>
        {(shown ? "Hide retired (" : "Show retired (") + models.length + ")"}
      </button>
      {failure && <Alert tone="error">{failure}</Alert>}
      {shown && (
        <VirtualRows
          count={models.length}
          label="Retired models"
          className="catalog-retired"
          rowHeight={36}
          rowKey={(index) => toText(models[index]!.id) + "\u0000" + index}
          render={(index) => {
            const model = models[index]!;
            return (
              <>
                <span>{toText(model.id)}</span>{" "}
                <span className="muted small">
                  {[providerLabel(model.provider), stringOf(model.weightQuantization), model.archived === true ? "archived" : "disabled"].filter(Boolean).join(" · ")}
                </span>{" "}
                {model.archived === true ? (
                  <>
                    <button type="button" className="button button--ghost" disabled={busy} onClick={() => void act(model, "restore")}>
                      Restore
                    </button>
                    <button type="button" className="button button--ghost" disabled={busy} onClick={() => void act(model, "enable")}>
                      Enable
                    </button>
                  </>
                ) : (
                  <>
                    <button type="button" className="button button--ghost" disabled={busy} onClick={() => void act(model, "archive")}>
                      Archive
                    </button>
                    <button type="button" className="button button--ghost" disabled={busy} onClick={() => void act(model, "restore-call")}>
                      Restore
                    </button>
                  </>
                )}
              </>
            );
          }}
        />
      )}
    </section>
  );
}

function generatedAtText(value: unknown): string | null {
  if (typeof value !== "string" && typeof value !== "number") return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : "Live catalog read at " + date.toLocaleString() + ".";
}

export function CatalogPage() {
  const queryClient = useQueryClient();
  const catalog = useQuery({ queryKey: modelCatalogKeys.catalog, queryFn: () => fetchCatalog() });
  const [reloadError, setReloadError] = useState<string | null>(null);

  async function changed() {
    signalCatalogChanged();
    void queryClient.invalidateQueries({ queryKey: modelCatalogKeys.retired });
    try {
      setReloadError(null);
      await queryClient.fetchQuery({ queryKey: modelCatalogKeys.catalog, queryFn: () => fetchCatalog("Could not reload the model catalog.") });
    } catch (error) {
      setReloadError(messageOf(error, "Could not reload the model catalog."));
    }
  }

  const heading = (
    <header className="page-header">
      <h1>Model catalog</h1>
      <p className="muted">
        A Model is a provider-resolved artifact/build. GGUF files have verified SHA-256 identities; Ollama and LM Studio entries use a declared provider
        identity. A Model profile binds a Model to its runtime configuration.
      </p>
      <Link to="/settings">Provider folders and setup</Link>
    </header>
  );
  if (catalog.data === undefined) {
    return (
      <div className="models-page catalog-page">
        {heading}
        {catalog.isError ? <Alert tone="error">{messageOf(catalog.error, "Could not load the model catalog.")}</Alert> : <Busy label="Loading model catalog…" />}
      </div>
    );
  }
  const { models, locations, generatedAt } = catalog.data;
  const readAt = generatedAtText(generatedAt);
  return (
    <div className="models-page catalog-page">
      {heading}
      {reloadError && <Alert tone="error">{reloadError}</Alert>}
      <ModelAssignmentsEditor onSaved={() => void queryClient.invalidateQueries({ queryKey: modelCatalogKeys.retired })} />
      <VariantBlock models={models} onChanged={() => void changed()} />
      <LoopAssignments models={models} />
      <RetireMissingBlock models={models} onChanged={() => void changed()} />
      <CatalogTable models={models} locations={locations} onChanged={() => void changed()} />
      <RetiredList onChanged={() => void changed()} />
      {readAt && <p className="muted small">{readAt}</p>}
    </div>
  );
}
