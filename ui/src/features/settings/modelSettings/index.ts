// Sections of this area, mounted by PreferencesPage in its fixed order.
// Placeholders until the area is built.
export function ProviderModelFoldersSection(): null {
  return null;
}
export function ModelRegistrationSection(): null {
  return null;
}
export function RezModelSettingsSection(): null {
  return null;
}
export function AppModelsSection(): null {
  return null;
}
export function LoopSettingsSection(): null {
  return null;
}
export function ToolProfilesSection(): null {
  return null;
}
