import { useState } from "react";
import { isNative } from "../../native/bridge";
import { ModelAssignmentsEditor } from "../models";
import { DelegationDefaultsSection, RezPluginsSection } from "./delegation";
import { LocalAiProviderSection, LocalAiSection, type LocalProviderId } from "./localAi";
import {
  AppModelsSection,
  LoopSettingsSection,
  ModelRegistrationSection,
  ProviderModelFoldersSection,
  RezModelSettingsSection,
  ToolProfilesSection,
} from "./modelSettings";
import { GpuLeasesSection, GpuPlacementSection, MemoryReservesSection, ProviderLifecycleSection } from "./serving";
import {
  AboutSection,
  AppearanceSection,
  CrashDiagnosticsSection,
  DatabaseSection,
  DiagnosticsSection,
  IntegrationsSection,
  PortsSection,
  StartupSection,
  SystemAccountSection,
  UpdatesSection,
} from "./shell";
import { StorageSection } from "./storage";
import "./settings.css";

/**
 * The Preferences page: one column of sections in a fixed order. Each section loads and
 * fails on its own; the shell-only ones exist only in the desktop window.
 */
export function PreferencesPage() {
  const native = isNative();
  // The page starts on llama-server until the provider section reports another choice.
  const [localProvider, setLocalProvider] = useState<LocalProviderId>("llama-server");
  return (
    <div className="page settings-page">
      <h1 className="page__title">Settings</h1>
      <p className="page__subtitle">Connect Corvane and the rest of the lumvale to your AI agents.</p>
      <DelegationDefaultsSection />
      <RezPluginsSection />
      {native && <PortsSection />}
      <LocalAiProviderSection onProviderChange={setLocalProvider} />
      {localProvider === "llama-server" && <LocalAiSection />}
      <ProviderModelFoldersSection />
      <ModelRegistrationSection />
      <RezModelSettingsSection />
      <ModelAssignmentsEditor />
      <AppModelsSection />
      <LoopSettingsSection />
      <ToolProfilesSection />
      <MemoryReservesSection />
      <GpuPlacementSection />
      <GpuLeasesSection />
      <ProviderLifecycleSection />
      <StorageSection />
      <DatabaseSection />
      <AppearanceSection />
      {native && <StartupSection />}
      <IntegrationsSection />
      <CrashDiagnosticsSection />
      {native && <UpdatesSection />}
      <AboutSection />
      <DiagnosticsSection />
      <SystemAccountSection />
    </div>
  );
}
