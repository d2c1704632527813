import type { ReactNode } from "react";

/** An error in the amber box these sections use; still announced as an alert. */
export function AmberError({ children }: { children: ReactNode }) {
  return (
    <div className="alert alert--warning" role="alert">
      {children}
    </div>
  );
}
