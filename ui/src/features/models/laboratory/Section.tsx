// The frame every laboratory section sits in: its heading, an optional note, its content.
import type { ReactNode } from "react";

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
