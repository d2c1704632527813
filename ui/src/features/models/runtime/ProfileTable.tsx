// The model profile catalog: one row per configured profile.
import { memo } from "react";
import type { Profile, ServerInfo } from "../../../api/modelRuntime";
import { VirtualTable } from "../../../components/VirtualRows";
import { plural } from "../catalog/catalogRules";
import { profileId, residency, tokensPerSecond } from "./runtimeRules";

export function ProfileTable({
  profiles,
  servers,
  selectedId,
  onSelect,
}: {
  profiles: Profile[];
  servers: ServerInfo[];
  selectedId: string;
  onSelect: (id: string) => void;
}) {
  return (
    <section className="catalog-block" aria-labelledby="profile-catalog-heading">
      <h2 id="profile-catalog-heading">Model profile catalog</h2>
      <p className="muted">
        Each entry fixes the provider, artifact, quantization, context, and runtime settings.{" "}
        <span>{plural(profiles.length, "profile", "profiles")}</span>
      </p>
      <div className="table-scroll">
        <VirtualTable
          label="Model profile catalog"
          items={profiles}
          rowHeight={120}
          scrollerClassName="virtual-rows__scroller--tall"
          rowKey={(profile, index) => profileId(profile) || String(index)}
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
          rowProps={(profile) => {
            const id = profileId(profile);
            return {
              className: id === selectedId ? "is-selected" : undefined,
              "aria-selected": id === selectedId,
              onClick: () => onSelect(id),
            };
          }}
          render={(profile) => <ProfileRow profile={profile} servers={servers} onSelect={onSelect} />}
        />
      </div>
    </section>
  );
}

// Memoised on its props: a refresh that brings the same profile, or another selection, leaves its cells alone.
const ProfileRow = memo(function ProfileRow({
  profile,
  servers,
  onSelect,
}: {
  profile: Profile;
  servers: ServerInfo[];
  onSelect: (id: string) => void;
}) {
  const entry = profile.entry;
  const id = entry.id ?? "";
  const resolved = profile.resolvedProfile;
  const admission = profile.admission !== undefined ? (profile.admission.admitted === true ? "fits" : "refuse") : "unknown";
  const receipt = profile.lastReceipt ?? null;
  const loadMs = receipt?.loadDurationMs ?? null;
  const classes = Object.entries(receipt?.classes ?? {}).map(([key, value]) => key + " " + value);
  const quality = entry.qualityGate.status || "baseline";
  const provenance = entry.tuningSource
    ? entry.tuningSource + " · from " + (entry.baselineModelId ?? "")
    : entry.configurationRole || "baseline";
  const hashKind =
    entry.modelHashKind === "verified-artifact-sha256"
      ? "Verified file SHA-256"
      : entry.modelHashKind === "declared-provider-identity"
        ? "Declared provider identity"
        : "Identity hash";
  return (
    <>
      <td>
        <button type="button" className="button--link" onClick={() => onSelect(id)}>
          {entry.displayName || (entry.model ?? "")}
        </button>
        <div className="muted small">{(entry.weightQuantization || "quantization unknown") + " · " + id}</div>
        <div className="small">{hashKind}</div>
        <code className="small">{entry.modelHashId || "hash unavailable"}</code>
        <div className="muted small">{[entry.modelCreator ?? "", entry.modelSource ?? ""].filter(Boolean).join(" · ")}</div>
      </td>
      <td>
        <div>{profile.backend ?? ""}</div>
        <div className="muted small">{residency(profile, servers)}</div>
      </td>
      <td>{(resolved.contextLength ?? entry.contextLength ?? "—") + " / " + (resolved.llamaKCacheQuantizationType || "f16")}</td>
      <td>
        {(resolved.flashAttention === true ? "on" : "off") +
          " / " +
          (resolved.gpuLayers ?? "auto") +
          " / " +
          (resolved.cpuThreads ?? "auto")}
      </td>
      <td>{admission}</td>
      <td>
        <div>{loadMs !== null ? Math.round(loadMs / 1000) + "s" : receipt?.status || "No receipt"}</div>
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
