// Sections of this area, mounted by PreferencesPage in its fixed order.
export { DelegationDefaultsSection } from "./DelegationDefaultsSection";
export { RezPluginsSection } from "./RezPluginsSection";
