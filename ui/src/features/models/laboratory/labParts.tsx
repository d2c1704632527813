// Pieces every laboratory section uses: the section frame, a job line, the rate and time texts,
// and a field the periodic refresh leaves alone once edited.
import { useState, type ReactNode } from "react";
import type { LabJob } from "../../../api/modelLaboratory";
import { formatPercent } from "../../../lib/format";
import { elapsedText, jobSummary } from "./labRules";
import { localDateTime } from "../../../lib/localFormat";

export const rate = (value: number | undefined) => (value === undefined ? "n/a" : formatPercent(value));
// A moment in the user's date and time; "not scheduled" when there is none.
export const momentText = (value: string | undefined) =>
  value !== undefined && !Number.isNaN(Date.parse(value)) ? localDateTime(new Date(value)) : "not scheduled";
export const PROVIDER_LABELS: Record<string, string> = { "llama-server": "llama-server", "lm-studio": "LM Studio", ollama: "Ollama" };

export function Section({ title, note, children }: { title: string; note?: ReactNode; children: ReactNode }) {
  return (
    <section className="lab-section" aria-label={title.trim()}>
      <h2 className="lab-section__title">
        {title} {note !== undefined && <span className="lab-muted">{note}</span>}
      </h2>
      {children}
    </section>
  );
}

export function JobLine({ job, now }: { job: LabJob; now: number }) {
  const elapsed = elapsedText(job, now);
  return (
    <li className="lab-job">
      <strong>{job.kind ?? ""}</strong> <span>{job.state ?? ""}</span> {elapsed !== null && <span className="lab-muted">{elapsed}</span>}{" "}
      <span>{jobSummary(job)}</span>
    </li>
  );
}

/** A field the 5 s refresh fills only while the user has not changed it. */
export function useEditedField(server: string) {
  const [typed, setTyped] = useState<string | null>(null);
  return { value: typed ?? server, set: setTyped, reset: () => setTyped(null) };
}
