// Sections of this area, mounted by PreferencesPage in its fixed order.
// Placeholders until the area is built.
export function PortsSection(): null {
  return null;
}
export function AppearanceSection(): null {
  return null;
}
export function StartupSection(): null {
  return null;
}
export function IntegrationsSection(): null {
  return null;
}
export function CrashDiagnosticsSection(): null {
  return null;
}
export function UpdatesSection(): null {
  return null;
}
export function AboutSection(): null {
  return null;
}
export function DiagnosticsSection(): null {
  return null;
}
export function SystemAccountSection(): null {
  return null;
}
export function DatabaseSection(): null {
  return null;
}
