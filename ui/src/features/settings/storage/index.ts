// Sections of this area, mounted by PreferencesPage in its fixed order.
// Placeholders until the area is built.
export function StorageSection(): null {
  return null;
}
