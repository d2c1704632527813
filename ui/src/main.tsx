import { StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { installApiFetchWrapper } from "./api/fetchWrapper";
import { installReplyWorker } from "./api/replyWorkerClient";
import { AppShell } from "./app/AppShell";
import { PellwickPopOutRoot } from "./features/pellwick";
import { warmCompositor } from "./lib/compositorWarmup";
import { preloadScreens } from "./lib/lazyScreen";
import "./styles.css";

function isPopOut(): boolean {
  return new URLSearchParams(window.location.search).get("pellwick-popout") === "1";
}

const SCREENS_PRELOAD_DELAY_MS = 2000;

async function start() {
  const root = document.getElementById("root");
  if (root === null) throw new Error('index.html has no element with id "root"');
  await installApiFetchWrapper(window);
  installReplyWorker();
  createRoot(root).render(
    <StrictMode>
      {isPopOut() ? (
        <Suspense fallback={null}>
          <PellwickPopOutRoot />
        </Suspense>
      ) : (
        <AppShell />
      )}
    </StrictMode>,
  );
  // Once the first screen has had its time, the other screens' chunks load one by one, so a
  // first visit to any of them shows at once instead of through the loading state; and the
  // compositor draws each kind of layer once, so the first drag or answer does not wait for it.
  if (!isPopOut())
    setTimeout(() => {
      void preloadScreens();
      void warmCompositor();
    }, SCREENS_PRELOAD_DELAY_MS);
}

void start();
