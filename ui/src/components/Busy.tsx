import { LoaderCircle } from "lucide-react";

/** A busy region: `role="status"` with `aria-busy`, so tests and screen readers see the wait. */
export function Busy({ label = "Loading…", className }: { label?: string; className?: string }) {
  return (
    <div className={"busy" + (className ? " " + className : "")} role="status" aria-busy="true" aria-live="polite">
      <LoaderCircle aria-hidden="true" size={18} className="spin" />
      <span>{label}</span>
    </div>
  );
}
