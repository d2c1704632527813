// The texts and rules of the local AI sections, apart from the components that show them.
import type { DetectedProvider, InstallJob, InstallPlan, PublishedBuild, RuntimeCopy, StorageLocation } from "../../../api/localAi";
import { formatRuntimeBytes } from "../../../lib/format";

export type LocalProviderId = string;

export const MANAGED_PROVIDER = "llama-server";

export const PROVIDERS: Record<string, { label: string; note: string }> = {
  "llama-server": {
    label: "llama-server",
    note: "Recommended. Corvane downloads, verifies and updates this runtime, so it stays under our control.",
  },
  ollama: {
    label: "Ollama",
    note: "Supported on a best-effort basis. Ollama updates on its own schedule and can change behaviour; you manage its updates.",
  },
  "lm-studio": {
    label: "LM Studio",
    note: "Supported on a best-effort basis. LM Studio updates on its own schedule and can change behaviour; you manage its updates.",
  },
};

export function providerLabel(id: string): string {
  return PROVIDERS[id]?.label ?? id;
}

/** "Running · v{version} · {n} models", "Installed, not running" or "Not found on this computer". */
export function providerStatus(entry: DetectedProvider): string {
  if (entry.running === true) {
    let text = "Running";
    if (entry.version !== "") text += " · v" + entry.version;
    const count = entry.modelCount;
    if (count !== undefined) text += " · " + count + (count === 1 ? " model" : " models");
    return text;
  }
  return entry.installed === true ? "Installed, not running" : "Not found on this computer";
}

/** The compatibility line, when there is one to show: its message and whether it is the tested (green) kind. */
export function compatLine(entry: DetectedProvider): { text: string; tested: boolean } | null {
  if (entry.compat === undefined || entry.compat.status === "not-applicable") return null;
  const text = entry.compat.message ?? "";
  return text === "" ? null : { text, tested: entry.compat.status === "tested" };
}

const BACKENDS: Record<string, string> = {
  cuda13: "NVIDIA CUDA 13",
  cuda12: "NVIDIA CUDA 12",
  vulkan: "Vulkan (any GPU)",
  cpu: "CPU only",
  metal: "Apple Metal",
};

export function backendLabel(backend: string | undefined): string {
  const id = backend ?? "";
  return BACKENDS[id] ?? id;
}

const INSTALL_VERBS: Record<string, string> = { downloading: "Downloading", extracting: "Unpacking", checking: "Checking it works" };

/** The installing job's headline and progress line. */
export function installProgress(job: InstallJob): { headline: string; percent: number; detail: string } {
  const progress = job.progress ?? {};
  const verb = INSTALL_VERBS[progress.phase ?? ""] ?? "Installing";
  const archive = progress.archive ?? "";
  const headline = verb + " the local AI runtime" + (archive !== "" ? " (" + archive + ")" : "") + "…";
  const downloaded = progress.downloadedBytes ?? 0;
  const total = progress.totalBytes ?? 0;
  const percent = total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0;
  const detail =
    percent +
    "% · " +
    formatRuntimeBytes(downloaded) +
    " of " +
    formatRuntimeBytes(total) +
    ". You can keep working; closing the app resumes where it stopped.";
  return { headline, percent, detail };
}

const VERDICTS: Record<string, string> = { fits: "enough space", tight: "tight but possible", "wont-fit": "not enough space" };

/** The plan's disk verdict: `diskVerdict`, else `verdict`. */
export function planVerdict(plan: InstallPlan): string {
  return plan.compatibility?.diskVerdict || plan.compatibility?.verdict || "";
}

export function verdictText(verdict: string): string {
  return VERDICTS[verdict] ?? "could not be checked";
}

/** The sum of a published build's archive sizes. */
export function choiceBytes(choice: PublishedBuild): number {
  return choice.archives.reduce((sum, archive) => sum + (archive.sizeBytes ?? 0), 0);
}

/** Why "Download and install" is off: no primary build, an unusable target, or a disk that cannot hold it. */
export function installBlocked(plan: InstallPlan): boolean {
  return (plan.selection?.primary?.id ?? "") === "" || plan.target?.usable === false || planVerdict(plan) === "wont-fit";
}

const MOVE_PHASES: Record<string, string> = {
  copying: "Copying",
  verifying: "Checking every file",
  checking: "Starting the copy to make sure it works",
  finishing: "Finishing",
};

export function movePhase(phase: string | undefined): string {
  return MOVE_PHASES[phase ?? ""] ?? "Working";
}

function withoutTrailingSeparators(path: string): string {
  let end = path.length;
  while (end > 1 && (path[end - 1] === "/" || path[end - 1] === "\\")) end--;
  return path.slice(0, end);
}

/**
 * Whether `folder` is `root` or lies inside it. Paths are compared exactly (two folders may
 * differ only in letter case) and whole segments at a time: /mnt/dat does not hold /mnt/data/x.
 */
export function pathContains(root: string, folder: string): boolean {
  const base = withoutTrailingSeparators(root);
  const inner = withoutTrailingSeparators(folder);
  if (base === "" || inner === "") return false;
  if (inner === base) return true;
  if (!inner.startsWith(base)) return false;
  const last = base[base.length - 1];
  if (last === "/" || last === "\\") return true;
  const next = inner[base.length];
  return next === "/" || next === "\\";
}

/** The locations a copy in `folder` can move to: enabled, online, and not already holding the folder. */
export function moveTargets(locations: StorageLocation[], folder: string): StorageLocation[] {
  return locations.filter(
    (location) =>
      location.enabled === true &&
      location.status?.online === true &&
      (location.id ?? "") !== "" &&
      !pathContains(location.path ?? "", folder),
  );
}

/** The state shown for a runtime copy. */
export function copyState(copy: RuntimeCopy): { text: string; amber: boolean } {
  if (copy.active === true) return { text: "active", amber: false };
  if (copy.previous === true) return { text: "rollback target", amber: false };
  if (copy.recorded === true) return { text: "in use", amber: false };
  return { text: "not in use", amber: true };
}

/**
 * Ticking roles: "embedding" stands alone, so ticking it leaves only it, and ticking any other
 * role drops it. Unticking removes the role.
 */
export function toggleRole(roles: string[], role: string, ticked: boolean): string[] {
  if (!ticked) return roles.filter((candidate) => candidate !== role);
  if (role === "embedding") return ["embedding"];
  return [...roles.filter((candidate) => candidate !== "embedding" && candidate !== role), role];
}
