import { Suspense, lazy, useState, type ReactNode } from "react";
import { PellwickIntegrationProvider } from "../features/pellwick/integration";
import { BackendGate } from "./BackendGate";
import { GpuAlerts, GpuDiagnoses } from "./GpuBanners";
import { Sidebar } from "./Sidebar";

const PellwickDock = lazy(() => import("../features/pellwick/window/PellwickDock"));

export function AppLayout({ children }: { children: ReactNode }) {
  const [collapsed, setCollapsed] = useState(false);
  return (
    <PellwickIntegrationProvider>
      <div className="layout">
        <Sidebar collapsed={collapsed} onToggle={() => setCollapsed((value) => !value)} />
        <main className="layout__content">
          <GpuAlerts />
          <GpuDiagnoses />
          <BackendGate>{children}</BackendGate>
        </main>
      </div>
      <Suspense fallback={null}>
        <PellwickDock />
      </Suspense>
    </PellwickIntegrationProvider>
  );
}
