// Sections of this area, mounted by PreferencesPage in its fixed order.
export { LocalAiProviderSection } from "./ProviderSection";
export { LocalAiSection } from "./LocalAiSection";
export type { LocalProviderId } from "./localAiRules";
