// Sections of this area, mounted by PreferencesPage in its fixed order.
import "./shell.css";

export { AboutSection } from "./AboutSection";
export { AppearanceSection } from "./AppearanceSection";
export { CrashDiagnosticsSection } from "./CrashDiagnosticsSection";
export { DatabaseSection } from "./DatabaseSection";
export { DiagnosticsSection } from "./DiagnosticsSection";
export { SystemAccountSection } from "./SystemAccountSection";
export { IntegrationsSection } from "./IntegrationsSection";
export { PortsSection } from "./PortsSection";
export { StartupSection } from "./StartupSection";
export { UpdatesSection } from "./UpdatesSection";
