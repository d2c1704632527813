// Sections of this area, mounted by PreferencesPage in its fixed order.
// Placeholders until the area is built.
export function MemoryReservesSection(): null {
  return null;
}
export function GpuPlacementSection(): null {
  return null;
}
export function GpuLeasesSection(): null {
  return null;
}
export function ProviderLifecycleSection(): null {
  return null;
}
