// What a page of the Experiments workspace is given, and how a heavy page joins it lazily.
// Kept apart from the workspace so pages can name their props without importing it.
import { Suspense, type ComponentType } from "react";
import { Busy } from "../../components/Busy";
import { lazyScreen } from "../../lib/lazyScreen";

/** What every page of the workspace is given: the current path (one page serves several). */
export interface ExperimentsPageProps {
  pathname: string;
}

/** A page loaded when first shown (or ahead, when the window is idle), with the busy mark while it loads. */
export function lazyPage(load: () => Promise<{ default: ComponentType<ExperimentsPageProps> }>): ComponentType<ExperimentsPageProps> {
  const { Page } = lazyScreen(load);
  return function LazyPage(props: ExperimentsPageProps) {
    return (
      <Suspense fallback={<Busy />}>
        <Page {...props} />
      </Suspense>
    );
  };
}
