// Sections of this area, mounted by PreferencesPage in its fixed order.
export { LocalAiProviderSection } from "./LocalAiProviderSection";
export { LocalAiSection } from "./LocalAiSection";
export type { LocalProviderId } from "./localAiRules";
