// The Evidence, Summaries and Reports tabs, each loaded when first shown.
import { lazy, Suspense, type ComponentType } from "react";
import { Busy } from "../../components/Busy";
import type { ExperimentsPageProps } from "./ExperimentsWorkspace";

function lazyPage(load: () => Promise<{ default: ComponentType<ExperimentsPageProps> }>): ComponentType<ExperimentsPageProps> {
  const Page = lazy(load);
  return function LazyPage(props: ExperimentsPageProps) {
    return (
      <Suspense fallback={<Busy />}>
        <Page {...props} />
      </Suspense>
    );
  };
}

export const EvidenceTab = lazyPage(() => import("./evidence/EvidencePage"));
export const ReportsTab = lazyPage(() => import("./reports/ReportsPage"));
export const SummariesTab = lazyPage(() => import("./summaries/SummariesPage"));
