// Sections of this area, mounted by PreferencesPage in its fixed order.
// Placeholders until the area is built.
export type LocalProviderId = string;

export function LocalAiProviderSection(_props: { onProviderChange: (provider: LocalProviderId) => void }): null {
  return null;
}
export function LocalAiSection(): null {
  return null;
}
