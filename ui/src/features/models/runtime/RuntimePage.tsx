import "../catalog/catalog.css";
import { useQuery } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import { useRef, useState } from "react";
import { modelRuntimeQueries, savePreferences } from "../../../api/modelRuntime";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { messageOf } from "../../../lib/readers";
import { ProfileEditor } from "./ProfileEditor";
import { ProfileTable } from "./ProfileTable";
import { VramEstimate } from "./VramEstimate";
import { QuantMatrix } from "./QuantMatrix";
import { useRuntimeActions } from "./runtimeData";
import { BudgetTiles } from "./BudgetTiles";
import { LifecycleQueue } from "./LifecycleQueue";
import { LocalServers } from "./LocalServers";
import { ResidencyAndCache } from "./ResidencyAndCache";
import { profileId } from "./runtimeRules";

export function RuntimePage() {
  const page = useQuery(modelRuntimeQueries.page);
  const presets = useQuery(modelRuntimeQueries.presets);
  const { notice, setNotice, act, acting, reload } = useRuntimeActions();
  const [selected, setSelected] = useState<string>("");
  const [released, setReleased] = useState<string[]>([]);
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
      <p className="muted">
        Inspect resolved local-model settings, check memory admission, and save reproducible tuned copies without changing their baselines.
      </p>
      <button type="button" className="button" disabled={busy} onClick={() => void reload()}>
        <RefreshCw size={14} aria-hidden="true" /> Refresh
      </button>
    </header>
  );
  if (data === undefined) {
    return (
      <div className="models-page runtime-page">
        {header}
        {page.isError ? (
          <Alert tone="error">{messageOf(page.error, "Could not load model tuning.")}</Alert>
        ) : (
          <Busy label="Loading model tuning…" />
        )}
      </div>
    );
  }

  const running = data.runtime.running;
  const selectedModel = selectedProfile?.entry.model ?? "";
  const llamaProfiles = profiles.filter((profile) => profile.backend === "llama-server").slice(0, 6);

  return (
    <div className="models-page runtime-page">
      {header}
      <p>
        {running.length === 0
          ? "Nothing is running."
          : "Running now: " + running.map((entry) => (entry.provider ?? "") + " · " + (entry.id ?? "")).join(", ")}
        {!data.runtime.exclusive && <span className="amber"> — More than one provider is running; Load releases the others first.</span>}
        {released.length > 0 && <span className="muted">{" (released: " + released.join(", ") + ")"}</span>}
      </p>
      {page.isError && <Alert tone="error">{messageOf(page.error, "Could not load model tuning.")}</Alert>}
      {presets.isError && <Alert tone="error">{"Could not load inference presets: " + messageOf(presets.error, "request failed")}</Alert>}
      {notice && <Alert tone={notice.tone}>{notice.text}</Alert>}

      <LifecycleQueue data={data} busy={busy} act={act} selectedId={selectedId} selectedModel={selectedModel} />
      <ResidencyAndCache
        data={data}
        busy={busy}
        act={act}
        llamaProfiles={llamaProfiles}
        preferred={shownPreferred}
        onTogglePreferred={togglePreferred}
      />
      <BudgetTiles data={data} />
      <LocalServers data={data} />

      <ProfileTable profiles={profiles} servers={data.servers} selectedId={selectedId} onSelect={setSelected} />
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
