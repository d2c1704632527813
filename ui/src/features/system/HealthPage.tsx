import { useQuery, useQueryClient } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import { useState, type ReactNode } from "react";
import {
  deleteMeshNode,
  fetchHealth,
  fetchStartGuide,
  HEALTH_REFRESH_MS,
  saveCrashDiagnostics,
  saveMeshNode,
  systemKeys,
  type HealthSnapshot,
  type Lifecycle,
  type MeshNode,
  type WorkerEntry,
} from "../../api/system";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { toText } from "../../lib/text";
import { CapabilityBlock } from "./Capabilities";
import {
  formatLocalTime,
  formatMegabytes,
  GPU_BACKENDS,
  NODE_AUTH,
  NODE_OS,
  nodeForm,
  nodeFromForm,
  registrationState,
  statusTone,
  workerTitle,
  type NodeForm,
  type Tone,
} from "./systemRules";
import { messageOf } from "../../lib/readers";
import { JsonView } from "../../components/JsonView";
import { SelectField, TextField } from "../../components/Field";

function Dot({ tone, children }: { tone: Tone; children: ReactNode }) {
  return <span className={"status status--" + tone}>{children}</span>;
}

export function HealthPage() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: systemKeys.health, queryFn: ({ signal }) => fetchHealth(signal), refetchInterval: HEALTH_REFRESH_MS });
  const [actionError, setActionError] = useState<string | null>(null);
  const snapshot = query.data;
  const refresh = () => queryClient.invalidateQueries({ queryKey: systemKeys.health });
  const error = actionError ?? (query.error ? messageOf(query.error, "Failed to load health") : null);

  return (
    <section className="page system">
      <div className="system__head">
        <h1 className="page__title">Health</h1>
        <button type="button" className="button" onClick={() => void refresh()}>
          <RefreshCw size={14} aria-hidden="true" /> Refresh
        </button>
      </div>
      {error !== null && <Alert tone="error">{error}</Alert>}
      {snapshot === undefined ? (
        query.isPending && <Busy label="Loading..." />
      ) : (
        <>
          <div className="system__tiles">
            <div className="tile">
              <h2 className="tile__title">System</h2>
              <Dot tone={statusTone(snapshot.status)}>{toText(snapshot.status) || "unknown"}</Dot>
            </div>
            <CrashDiagnostics stored={snapshot.crashDiagnosticsEnabled} onFailed={() => void refresh()} />
            <LifecycleTile lifecycle={snapshot.lifecycle} />
          </div>
          <Runners snapshot={snapshot} />
          <MeshNodes snapshot={snapshot} onError={setActionError} refresh={refresh} />
        </>
      )}
    </section>
  );
}

function CrashDiagnostics({ stored, onFailed }: { stored: boolean | null; onFailed: () => void }) {
  const queryClient = useQueryClient();
  const [shown, setShown] = useState<boolean | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const value = shown ?? stored;

  async function toggle() {
    if (value === null) return;
    const next = !value;
    setShown(next);
    setSaving(true);
    setError(null);
    try {
      const kept = await saveCrashDiagnostics(next);
      queryClient.setQueryData<HealthSnapshot>(systemKeys.health, (old) => (old ? { ...old, crashDiagnosticsEnabled: kept } : old));
    } catch (failure) {
      setError("Failed to update: " + messageOf(failure, "Request failed"));
      onFailed();
    } finally {
      setShown(null);
      setSaving(false);
    }
  }

  return (
    <div className="tile">
      <h2 className="tile__title">Crash Diagnostics</h2>
      <p className="system__note">Sanitized crash reports only; prompts, task content, paths, tokens, and model payloads are excluded.</p>
      <button type="button" className="button" aria-pressed={value === true} disabled={saving || value === null} onClick={() => void toggle()}>
        {value === true ? "On" : "Off"}
      </button>
      {error !== null && <Alert tone="error">{error}</Alert>}
    </div>
  );
}

function LifecycleTile({ lifecycle }: { lifecycle: Lifecycle | null }) {
  if (lifecycle === null) {
    return (
      <div className="tile">
        <h2 className="tile__title">Lifecycle</h2>
        <Dot tone="grey">Unavailable</Dot>
        <p className="system__note">Lifecycle inspection is unavailable.</p>
      </div>
    );
  }
  const issues = Array.isArray(lifecycle.issues) ? lifecycle.issues.map((issue) => toText(issue)) : [];
  const failed = lifecycle.receipts?.byStatus?.cleanup_failed;
  return (
    <div className="tile">
      <h2 className="tile__title">Lifecycle</h2>
      {lifecycle.ok === true ? <Dot tone="green">Healthy</Dot> : <Dot tone="amber">Needs attention</Dot>}
      <p className="system__line">
        Leases: {toText(lifecycle.leases.active, "0")} active · {toText(lifecycle.leases.stale, "0")} stale
      </p>
      <p className="system__line">
        Locks: {toText(lifecycle.locks.active, "0")} active · {toText(lifecycle.locks.orphaned, "0")} orphaned
      </p>
      <p className="system__line">Receipts: {toText(lifecycle.receipts?.total, "0")} total</p>
      <p className="system__line">Failed: {toText(failed, "0")} failed</p>
      {issues.length > 0 && <p className="system__note">{issues.slice(0, 3).join(" · ")}</p>}
    </div>
  );
}

function Runners({ snapshot }: { snapshot: HealthSnapshot }) {
  const entries: WorkerEntry[] = snapshot.runners.length > 0 ? snapshot.runners : snapshot.workers;
  return (
    <div className="system__section">
      <h2>Runners</h2>
      <ul className="system__cards">
        {entries.map((entry, index) => {
          const title = workerTitle(entry, index);
          const models = Array.isArray(entry.models) ? entry.models.map((model) => toText(model)).join(", ") : toText(entry.models);
          const capacity = typeof entry.capacity === "number" ? entry.capacity : null;
          return (
            <li key={index} className="card" aria-label={"Runner " + title}>
              <div className="card__head">
                <strong>{title}</strong>
                <Dot tone={statusTone(entry.status, entry.stale)}>{entry.stale === true ? "stale" : toText(entry.status) || "ok"}</Dot>
              </div>
              {models !== "" && <p className="system__line">Models: {models}</p>}
              {capacity !== null && (
                <p className="system__line">
                  Active: {toText(entry.activeTasks, "0")} / {capacity}
                </p>
              )}
              {entry.lastHeartbeatAt !== undefined && entry.lastHeartbeatAt !== null && (
                <p className="system__line">Last heartbeat: {formatLocalTime(entry.lastHeartbeatAt)}</p>
              )}
              <CapabilityBlock capabilities={entry.capabilities} />
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function MeshNodes({ snapshot, onError, refresh }: { snapshot: HealthSnapshot; onError: (text: string | null) => void; refresh: () => Promise<void> }) {
  const [form, setForm] = useState<NodeForm>(() => nodeForm(null));
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [guide, setGuide] = useState<{ id: string; value: unknown } | null>(null);
  const nodes = snapshot.nodes ?? [];
  const set = <K extends keyof NodeForm>(key: K, value: NodeForm[K]) => setForm((old) => ({ ...old, [key]: value }));

  async function save() {
    onError(null);
    let node;
    try {
      node = nodeFromForm(form);
    } catch (failure) {
      onError(messageOf(failure, "Failed to save node"));
      return;
    }
    setSaving(true);
    try {
      const stored = await saveMeshNode(node);
      await refresh();
      const { password: _password, controllerAuthToken: _token, ...shown } = node;
      setForm(nodeForm(stored ?? (shown as MeshNode)));
    } catch (failure) {
      onError(messageOf(failure, "Failed to save node"));
    } finally {
      setSaving(false);
    }
  }

  async function remove(id: string) {
    setDeleting(null);
    onError(null);
    try {
      await deleteMeshNode(id);
      await refresh();
      setForm(nodeForm(null));
    } catch (failure) {
      onError(messageOf(failure, "Failed to delete node"));
    }
  }

  async function showGuide(id: string) {
    onError(null);
    try {
      setGuide({ id, value: await fetchStartGuide(id) });
    } catch (failure) {
      onError(messageOf(failure, "Failed to load start guide"));
    }
  }

  const text = (key: keyof NodeForm, label: string, extra: { required?: boolean; type?: string; placeholder?: string } = {}) => (
    <TextField
      label={label}
      type={extra.type ?? "text"}
      required={extra.required}
      placeholder={extra.placeholder}
      value={form[key] as string}
      onChange={(event) => set(key, event.target.value as never)}
    />
  );
  const choice = (key: keyof NodeForm, label: string, options: readonly string[]) => (
    <SelectField label={label} value={form[key] as string} options={options} keepCurrent onChange={(event) => set(key, event.target.value as never)} />
  );

  return (
    <div className="system__section">
      <div className="system__head">
        <h2>Worker Mesh Nodes</h2>
        <button type="button" className="button" onClick={() => setForm(nodeForm(null))}>
          New node
        </button>
      </div>
      {nodes.length === 0 ? (
        <p className="system__note">No mesh node profiles configured.</p>
      ) : (
        <ul className="system__cards">
          {nodes.map((node, index) => {
            const id = toText(node.id);
            const registration = registrationState(node, snapshot.runners);
            const hints = node.capabilityHints as { cpuName?: unknown; systemMemoryMb?: unknown } | undefined;
            const ram = formatMegabytes(hints?.systemMemoryMb);
            return (
              <li key={id + index} className="card" aria-label={"Node " + (toText(node.label) || id)}>
                <div className="card__head">
                  <strong>{toText(node.label) || id}</strong>
                  <Dot tone={registration.tone}>{registration.label}</Dot>
                </div>
                <p className="system__line">
                  {toText(node.host)}:{toText(node.port)} · {toText(node.username) || "no user"} · {toText(node.runnerName) || id}
                </p>
                <div className="card__actions">
                  <button type="button" className="button" onClick={() => setForm(nodeForm(node))}>
                    Edit
                  </button>
                  <button type="button" className="button" onClick={() => void showGuide(id)}>
                    Guide
                  </button>
                  <button type="button" className="button button--danger" onClick={() => setDeleting(id)}>
                    Delete
                  </button>
                </div>
                <p className="system__line">{toText(hints?.cpuName) || "CPU unknown"}</p>
                <p className="system__line">{ram || "RAM unknown"}</p>
                <CapabilityBlock capabilities={node.capabilityHints} />
                {toText(node.notes) !== "" && <p className="system__note">{toText(node.notes)}</p>}
              </li>
            );
          })}
        </ul>
      )}
      {guide !== null && (
        <JsonView className="system__guide" label={"Start guide " + guide.id} value={guide.value} />
      )}
      {deleting !== null && (
        <ConfirmDialog
          title={"Delete " + deleting + "?"}
          message=""
          confirmLabel="Delete"
          cancelLabel="Keep"
          onConfirm={() => void remove(deleting)}
          onCancel={() => setDeleting(null)}
        />
      )}
      <form
        className="system__form"
        aria-label="Node Profile"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <div className="system__head">
          <h3>Node Profile</h3>
          <button type="submit" className="button button--primary" disabled={saving || form.id.trim() === "" || form.host.trim() === ""}>
            Save
          </button>
        </div>
        <div className="system__grid">
          {text("id", "ID", { required: true })}
          {text("label", "Label")}
          {text("host", "Host/IP", { required: true })}
          {text("port", "Port", { type: "number" })}
          {choice("os", "OS", NODE_OS)}
          {text("username", "Username")}
          {choice("authMethod", "Auth", NODE_AUTH)}
          {text("password", "Password", { type: "password", placeholder: form.passwordConfigured ? "configured" : undefined })}
          {text("controllerAuthToken", "Controller token", { type: "password", placeholder: form.controllerAuthTokenConfigured ? "configured" : undefined })}
          {text("controllerEndpoint", "Controller URL")}
          {text("runnerName", "Runner name")}
          {text("capacity", "Capacity", { type: "number" })}
          <label className="check">
            <input type="checkbox" checked={form.enabled} onChange={(event) => set("enabled", event.target.checked)} /> Enabled
          </label>
          {text("controllerPath", "Controller path")}
          {text("workerPath", "Worker path")}
          {text("machineId", "Machine ID")}
          {text("cpuName", "CPU")}
          {text("cpuCoreCount", "CPU cores", { type: "number" })}
          {text("cpuThreadCount", "CPU threads", { type: "number" })}
          {text("systemMemoryMb", "RAM MB", { type: "number" })}
          {text("gpuName", "GPU")}
          {choice("gpuBackend", "Backend", GPU_BACKENDS)}
          {text("gpuMemoryMb", "VRAM MB", { type: "number" })}
          {text("languages", "Languages")}
          {text("tools", "Tools")}
          {text("tags", "Tags")}
          {text("notes", "Notes")}
        </div>
        <label className="field">
          <span className="field__label">
            Capability JSON <small>(include gpuDevices for every card)</small>
          </span>
          <textarea className="field__input system__json" rows={8} value={form.capabilityJson} onChange={(event) => set("capabilityJson", event.target.value)} />
        </label>
      </form>
    </div>
  );
}
