// The campaign batches the scheduler tracks, with the progress of each.
import type { Campaign } from "../../../api/modelLaboratory";
import { campaignProgress, finishedJobs } from "./labRules";
import { momentText } from "./labText";
import { Section } from "./Section";

/** "{scope} · {provider} · {suites}:{ids} · {mode}", the parts a campaign was asked for. */
function campaignScope(request: Campaign["request"]): string {
  const suiteIds = request.suiteIds;
  return (
    (request.modelScope ?? "") +
    (request.provider ? " · " + request.provider : "") +
    " · " +
    (request.suiteScope ?? "") +
    (suiteIds.length > 0 ? ":" + suiteIds.join(",") : "") +
    " · " +
    (request.mode ?? "triage")
  );
}

export function LabCampaigns({ campaigns }: { campaigns: Campaign[] }) {
  return (
    <Section title="Campaigns" note={campaigns.length + " tracked"}>
      {campaigns.length === 0 ? (
        <p>No campaign batches have been queued yet.</p>
      ) : (
        <ul aria-label="Campaign list">
          {campaigns.slice(0, 6).map((campaign, index) => {
            const state = campaign.state ?? "";
            const skipped = campaign.skipped;
            const progress = campaignProgress(campaign);
            return (
              <li key={index} className="lab-stat">
                <strong>{campaign.id ?? ""}</strong> {campaignScope(campaign.request)} <span>{state}</span>
                <div
                  className="lab-bar"
                  role="progressbar"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={Math.round(progress * 100)}
                >
                  <span
                    style={{
                      width: progress * 100 + "%",
                      background: state === "error" ? "#f87171" : state === "done" ? "#10b981" : "#22d3ee",
                    }}
                  />
                </div>
                <span className="lab-muted">
                  {finishedJobs(campaign)}/{campaign.queuedJobs ?? "0"} finished · {campaign.errorJobs ?? "0"} errors ·{" "}
                  {campaign.requestedJobs ?? "0"} planned · {momentText(campaign.createdAt)}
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
