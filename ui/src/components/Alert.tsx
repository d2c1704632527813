import type { ReactNode } from "react";

export type AlertTone = "error" | "warning" | "success" | "info";

/** A coloured box; errors are announced (`role="alert"`), the rest are polite statuses. */
export function Alert({ tone, children, className }: { tone: AlertTone; children: ReactNode; className?: string }) {
  return (
    <div className={"alert alert--" + tone + (className ? " " + className : "")} role={tone === "error" ? "alert" : "status"}>
      {children}
    </div>
  );
}
