// Pieces every laboratory section uses: the section frame, a job line, the rate and time texts,
// and a field the periodic refresh leaves alone once edited.
import { useState, type ReactNode } from "react";
import { formatPercent } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { elapsedText, jobSummary } from "./labRules";
import { finiteOrNull } from "../../../lib/readers";


export const rate = (value: unknown) => (finiteOrNull(value) === null ? "n/a" : formatPercent(finiteOrNull(value)!));
export const localTime = (value: unknown) => (typeof value === "string" && !Number.isNaN(Date.parse(value)) ? new Date(value).toLocaleString() : "not scheduled");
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

export function JobLine({ job, now }: { job: Record<string, unknown>; now: number }) {
  const elapsed = elapsedText(job, now);
  return (
    <li className="lab-job">
      <strong>{toText(job.kind)}</strong> <span>{toText(job.state)}</span> {elapsed !== null && <span className="lab-muted">{elapsed}</span>} <span>{jobSummary(job)}</span>
    </li>
  );
}

/** A field the 5 s refresh fills only while the user has not changed it. */
export function useEditedField(server: string) {
  const [typed, setTyped] = useState<string | null>(null);
  return { value: typed ?? server, set: setTyped, reset: () => setTyped(null) };
}
