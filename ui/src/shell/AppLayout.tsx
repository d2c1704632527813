import { Suspense, useState, type ReactNode } from "react";
import { PellwickDock, PellwickIntegrationProvider } from "../features/pellwick";
import { BackendGate } from "./BackendGate";
import { GpuAlerts, GpuDiagnoses } from "./GpuBanners";
import { Sidebar } from "./Sidebar";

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
