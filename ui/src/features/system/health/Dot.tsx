import type { ReactNode } from "react";
import type { Tone } from "../systemRules";

export function Dot({ tone, children }: { tone: Tone; children: ReactNode }) {
  return <span className={"status status--" + tone}>{children}</span>;
}
