// The runtime page's residency and hot cache: the models to keep resident and the NVMe cache.
import type { Profile, RuntimePageData } from "../../../api/modelRuntime";
import { purgeCache, warmCache } from "../../../api/modelRuntime";
import type { Act } from "./runtimeData";
import { formatMiB, profileId } from "./runtimeRules";

type ResidencyProps = {
  data: RuntimePageData;
  busy: boolean;
  act: Act;
  llamaProfiles: Profile[];
  preferred: string[];
  onTogglePreferred: (name: string, keep: boolean) => void;
};

export function ResidencyAndCache({ data, busy, act, llamaProfiles, preferred, onTogglePreferred }: ResidencyProps) {
  return (
    <section className="catalog-block" aria-labelledby="residency-heading">
      <h2 id="residency-heading">Residency and hot cache</h2>
      <p className="muted">
        Keep frequent defaults resident when memory allows; cold copies use the configured NVMe cache.{" "}
        <span className="chip">{data.hotCache.enabled ? "cache enabled" : "cache disabled"}</span>
      </p>
      <p>{data.hotCache.entries.length + " cached models · " + formatMiB((data.hotCache.totalBytes ?? 0) / 1_048_576)}</p>
      {llamaProfiles.map((profile) => {
        const name = profile.entry.model ?? "";
        return (
          <label key={profileId(profile)} className="checkbox">
            <input type="checkbox" checked={preferred.includes(name)} onChange={(event) => onTogglePreferred(name, event.target.checked)} />
            <span>{"Keep priority: " + name}</span>
          </label>
        );
      })}
      <div className="button-row">
        <button
          type="button"
          className="button"
          disabled={busy || !data.hotCache.enabled}
          onClick={() => void act(async () => (await warmCache(), "Configured models warmed into the NVMe cache."))}
        >
          Warm configured cache
        </button>
        <button
          type="button"
          className="button"
          disabled={busy || !data.hotCache.enabled}
          onClick={() => void act(async () => (await purgeCache(), "NVMe hot cache purged."))}
        >
          Purge cache
        </button>
      </div>
    </section>
  );
}
