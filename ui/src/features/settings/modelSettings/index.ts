// Sections of this area, mounted by PreferencesPage in its fixed order.
export { ProviderModelFoldersSection } from "./ProviderModelFoldersSection";
export { ModelRegistrationSection } from "./ModelRegistrationSection";
export { RezModelSettingsSection } from "./RezModelSettingsSection";
export { AppModelsSection } from "./AppModelsSection";
export { LoopSettingsSection } from "./LoopSettingsSection";
export { ToolProfilesSection } from "./ToolProfilesSection";
