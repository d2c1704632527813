// Screens that load their chunk when first shown, or ahead of that once the window is idle.
// A chunk is local and loads in a few ms, but a page that has to suspend shows the loading state
// for at least the 300 ms React holds a fallback before revealing what replaces it, so the first
// visit to every family and tab took a third of a second. Loaded ahead, a page shows at once.
import { lazy, type ComponentType } from "react";

export type LazyScreen<P extends object = object> = {
  Page: ComponentType<P>;
  /** Loads the chunk; a failure is left to the page's own load when it is shown. */
  preload: () => Promise<void>;
};

// The preloads of every lazy screen made so far, in the order made: a family's tabs join when
// its chunk is evaluated.
const made: LazyScreen["preload"][] = [];

export function lazyScreen<P extends object = object>(load: () => Promise<{ default: ComponentType<P> }>): LazyScreen<P> {
  let loaded: ComponentType<P> | null = null;
  const loadOnce = () =>
    load().then((module) => {
      loaded = module.default;
      return module;
    });
  const Suspending = lazy(loadOnce);
  function Page(props: P) {
    // React takes the loaded page for the lazy one it resolved, so a mounted page keeps its state.
    const Loaded = loaded;
    return Loaded !== null ? <Loaded {...props} /> : <Suspending {...props} />;
  }
  const screen: LazyScreen<P> = {
    Page,
    preload: () =>
      loaded !== null
        ? Promise.resolve()
        : loadOnce().then(
            () => undefined,
            () => undefined,
          ),
  };
  made.push(screen.preload);
  return screen;
}

// Between two chunks the page has this long for its own work (a frame, a key, a reply).
const PRELOAD_GAP_MS = 20;

/** The performance mark set once every screen made so far has been preloaded. */
const SCREENS_PRELOADED_MARK = "corvane:screens-preloaded";

/**
 * Loads every lazy screen's chunk in turn, a short pause apart, so the work never holds the page
 * for long; screens that the loaded chunks make (a family's tabs) are loaded after them.
 */
export async function preloadScreens(): Promise<void> {
  // An array's iterator reads its length at every step, so screens made meanwhile are reached.
  for (const preload of made) {
    await preload();
    await new Promise((resolve) => setTimeout(resolve, PRELOAD_GAP_MS));
  }
  performance.mark(SCREENS_PRELOADED_MARK);
}
