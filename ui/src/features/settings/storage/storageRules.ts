// The storage section's rules: tiers, what a location's status says, the reserve and cap
// fields, the order of a category's locations, copy targets, the copy job line and the
// hot-cache choices of a model.
import type {
  CopyJob,
  HotCacheLocation,
  ModelCopy,
  PlacedModel,
  Resolution,
  StorageAssignment,
  StorageLocation,
  StorageOverview,
} from "../../../api/storage";
import { formatByteSize } from "../../../lib/format";
import { pathContains, samePath } from "../../../lib/paths";

export const GIB = 2 ** 30;
export const DEFAULT_HOT_CACHE_CAP_GIB = 13;
export const HOT_CACHE = "hot-cache";

export const TIERS = [
  { id: "hot", label: "Fast (hot)" },
  { id: "warm", label: "Everyday (warm)" },
  { id: "archive", label: "Large and rarely used (archive)" },
] as const;

export function locationLabel(location: StorageLocation): string {
  return location.label || location.path || location.id;
}

/** Enabled, online and still on the drive it was added on. */
export function isUsable(location: StorageLocation): boolean {
  return location.enabled === true && location.status.online === true && location.status.volumeChanged !== true;
}

export function statusText(location: StorageLocation): string {
  if (location.status.online !== true) return "Offline or missing — not used until it is back";
  const free = location.status.freeBytes;
  const total = location.status.totalBytes;
  return (
    "Online" +
    (free !== undefined ? " · " + formatByteSize(free) + " free" : "") +
    (total !== undefined ? " of " + formatByteSize(total) : "")
  );
}

export function speedText(location: StorageLocation): string {
  const write = location.measuredWriteMbps;
  if (write === undefined) return "Speed not measured";
  const read = location.measuredReadMbps;
  return "Write " + Math.round(write) + " MB/s · Read " + (read === undefined ? "?" : Math.round(read)) + " MB/s";
}

export function lowSpaceText(location: StorageLocation): string {
  const reserve = location.reserveBytes;
  return (
    "Running low on space" +
    (reserve !== undefined && reserve > 0 ? " (you keep " + formatByteSize(reserve) + " free)" : "") +
    ". Move or delete something, or use another drive."
  );
}

/** The reserve shown in whole GiB. */
export function reserveGiB(location: StorageLocation): string {
  return String(Math.round((location.reserveBytes ?? 0) / GIB));
}

const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

/** The typed "Keep free" as bytes (whole GiB, at least 0); null when it is not a number. */
export function keepFreeBytes(text: string): number | null {
  const trimmed = text.trim();
  if (!NUMBER.test(trimmed)) return null;
  return Math.max(0, Math.round(Number(trimmed))) * GIB;
}

/** The typed hot-cache cap in GiB; an empty or invalid value is the default. */
export function capFromText(text: string): number {
  const trimmed = text.trim();
  const value = NUMBER.test(trimmed) ? Number(trimmed) : Number.NaN;
  return value > 0 ? value : DEFAULT_HOT_CACHE_CAP_GIB;
}

export function capBytes(capGiB: number): number {
  return Math.max(1, Math.round(capGiB)) * GIB;
}

function categoryAssignments(overview: StorageOverview, category: string): StorageAssignment[] {
  return overview.assignments.filter((assignment) => (assignment.scope ?? "category") === "category" && assignment.category === category);
}

/** The stored hot-cache cap in GiB, or the default. */
export function storedCapGiB(overview: StorageOverview): number {
  for (const assignment of categoryAssignments(overview, HOT_CACHE)) {
    const bytes = assignment.capBytes;
    if (bytes !== undefined && bytes > 0) return Number((bytes / GIB).toFixed(2));
  }
  return DEFAULT_HOT_CACHE_CAP_GIB;
}

/** A category's location ids, lowest priority first. */
export function categoryOrder(overview: StorageOverview, category: string): string[] {
  const rank = (assignment: StorageAssignment) => assignment.priority ?? Number.POSITIVE_INFINITY;
  return categoryAssignments(overview, category)
    .slice()
    .sort((a, b) => rank(a) - rank(b))
    .map((assignment) => assignment.locationId)
    .filter((id): id is string => id !== undefined && id !== "");
}

export function moved(order: string[], index: number, by: -1 | 1): string[] {
  const next = order.slice();
  const other = index + by;
  const [here, there] = [next[index], next[other]];
  if (here === undefined || there === undefined) return next;
  next[index] = there;
  next[other] = here;
  return next;
}

export function resolutionText(resolution: Resolution): { tone: "ok" | "warning"; text: string } {
  if (resolution.chosen !== undefined) {
    return { tone: "ok", text: "Right now this goes to " + (resolution.chosen.path ?? "") + " (" + (resolution.chosen.label ?? "") + ")." };
  }
  const list = resolution.candidates.map((candidate) => (candidate.label ?? "") + ": " + (candidate.reason || "unusable")).join("; ");
  return { tone: "warning", text: "Nothing can hold it right now: " + (list || "no usable location") + "." };
}

/** Whether a location holds this copy: by its id, or by a path inside the location's folder. */
function holds(location: StorageLocation, copy: ModelCopy): boolean {
  if (copy.locationId === location.id) return true;
  const folder = location.path ?? "";
  return folder !== "" && pathContains(folder, copy.path);
}

/** The usable locations that hold none of the model's copies. */
export function copyTargets(model: PlacedModel, locations: StorageLocation[]): StorageLocation[] {
  return locations.filter((location) => isUsable(location) && !model.copies.some((copy) => holds(location, copy)));
}

const PHASES: Record<string, string> = { copying: "Copying", verifying: "Checking the copy", finishing: "Finishing" };
const RUNNING = new Set(["running", "queued"]);

export function jobRunning(job: CopyJob | null | undefined): boolean {
  return job !== null && job !== undefined && RUNNING.has(job.state ?? "");
}

export function jobLine(job: CopyJob): { tone: "info" | "success" | "warning"; text: string } | null {
  const target = (job.modelId ?? "") + " → " + (job.toPath ?? "");
  if (jobRunning(job)) {
    const progress = job.progress;
    const phase = PHASES[progress?.phase ?? ""] ?? "Working";
    const copied = progress?.copiedBytes;
    const total = progress?.totalBytes;
    const sizes = copied !== undefined && total !== undefined ? " · " + formatByteSize(copied) + " of " + formatByteSize(total) : "";
    return { tone: "info", text: phase + sizes + " (" + target + ")" };
  }
  switch (job.state) {
    case "succeeded":
      return {
        tone: "success",
        text:
          "Copied " +
          (job.modelId ?? "") +
          " to " +
          (job.toPath ?? "") +
          ". The original is still where it was; delete it below once you have checked.",
      };
    case "failed":
      return { tone: "warning", text: "The copy did not finish: " + (job.error ?? "") + " Nothing was changed." };
    case "cancelled":
      return { tone: "info", text: "The copy was cancelled. Nothing was changed." };
    default:
      return null;
  }
}

const modelName = (model: PlacedModel): string => model.model || model.id;

export function isPreferred(model: PlacedModel, preferred: string[]): boolean {
  return preferred.includes(modelName(model)) || preferred.includes(model.id);
}

/** The preferred list with the model added by name, or without its name and id. */
export function withPreference(preferred: string[], model: PlacedModel, keep: boolean): string[] {
  if (keep) return preferred.includes(modelName(model)) ? preferred : [...preferred, modelName(model)];
  return preferred.filter((name) => name !== modelName(model) && name !== model.id);
}

/** "Copy ready on …" when a cache entry is one of the model's copies, exactly. */
export function cacheReadyText(model: PlacedModel, caches: HotCacheLocation[]): string | null {
  for (const cache of caches) {
    for (const entry of cache.entries) {
      const source = entry.sourcePath;
      if (source === undefined || !model.copies.some((copy) => samePath(copy.path, source))) continue;
      return "Copy ready on " + (cache.label || cache.dir || "") + " (" + formatByteSize(entry.sizeBytes) + ")";
    }
  }
  return null;
}

export function leftoverSummary(count: number, totalBytes: number): string {
  return count + (count === 1 ? " item, " : " items, ") + formatByteSize(totalBytes) + " in total.";
}
