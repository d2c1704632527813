import type { ReactNode } from "react";
import type { LabActions } from "../sources/labActions";
import type { LabView } from "./labRules";

export function LabSections({ sources }: { view: LabView; runs: unknown[]; actions: LabActions; sources: ReactNode }) {
  return <>{sources}</>;
}
