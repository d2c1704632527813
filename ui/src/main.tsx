import { StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { installApiFetchWrapper } from "./api/fetchWrapper";
import { AppShell } from "./app/AppShell";
import { PellwickPopOutRoot } from "./features/pellwick";
import "./styles.css";

function isPopOut(): boolean {
  return new URLSearchParams(window.location.search).get("pellwick-popout") === "1";
}

async function start() {
  const root = document.getElementById("root");
  if (root === null) throw new Error('index.html has no element with id "root"');
  await installApiFetchWrapper(window);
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
}

void start();
