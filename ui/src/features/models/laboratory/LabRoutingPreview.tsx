// The routing profile preview: its diff and its promotion.
import { useState } from "react";
import { postRoutingProfile, type LabReply } from "../../../api/modelLaboratory";
import { JsonView } from "../../../components/JsonView";
import type { LabActions } from "../sources/labActions";
import { rate } from "./labText";

export function LabRoutingPreview({ preview, actions }: { preview: LabReply["routingProfilePreview"]; actions: LabActions }) {
  const [diff, setDiff] = useState<string | null>(null);
  const busy = actions.busy !== null;
  const ready = preview.ready === true;
  const routing = (apply: boolean) =>
    actions.run(
      apply ? "promote" : "diff",
      async () => {
        const promotion = await postRoutingProfile(apply);
        setDiff(promotion.diff ?? null);
        const name = promotion.profileName || "routing";
        return promotion.applied === true ? "Promoted " + name + " profile." : "Previewed " + name + " profile.";
      },
      { fallback: "Routing profile promotion failed" },
    );
  return (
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
          title={ready ? "Write local-agentic profile" : preview.warnings.join("; ")}
          onClick={() => void routing(true)}
        >
          Promote
        </button>
      </div>
      <p className={ready ? "lab-tone--green" : ""}>{preview.profileName ?? ""}</p>
      {preview.selectedRoles.length === 0 ? (
        <p>No local role winners yet.</p>
      ) : (
        preview.selectedRoles.map((role, index) => (
          <div key={index} className="lab-stat">
            {role.domain ?? ""} {role.contextDepth ?? ""} {role.modelId ?? ""} {rate(role.passRate)} · n={role.measuredTasks ?? "0"}
          </div>
        ))
      )}
      {preview.warnings.map((warning, index) => (
        <p key={index} className="lab-tone--amber">
          {warning}
        </p>
      ))}
      {preview.profile !== undefined && <JsonView className="lab-muted" value={preview.profile} />}
      {diff !== null && <pre aria-label="Routing profile diff">{diff}</pre>}
    </div>
  );
}
