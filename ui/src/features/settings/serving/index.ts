// The serving sections, mounted by PreferencesPage in its fixed order.
import "./serving.css";

export { GpuLeasesSection } from "./GpuLeasesSection";
export { GpuPlacementSection } from "./GpuPlacementSection";
export { MemoryReservesSection } from "./MemoryReservesSection";
export { ProviderLifecycleSection } from "./ProviderLifecycleSection";
