// The "Storage (advanced)" disclosure, mounted by PreferencesPage in its fixed order.
export { StorageSection } from "./StorageSection";
