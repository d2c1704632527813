// Sections of this area, mounted by PreferencesPage in its fixed order.
// Placeholders until the area is built.
export function DelegationDefaultsSection(): null {
  return null;
}
export function RezPluginsSection(): null {
  return null;
}
