// The model intake's local-API calls: the provider inventory with its fit plan, starting an
// intake run and reading its status. Records are kept as received; the screen reads only what
// it needs and treats every field as possibly missing or of another type.
import { ApiError, apiRequest, pathSegment, type ApiReply } from "./request";
import { isRecord } from "../lib/readers";

export type IntakeSource = {
  provider?: unknown;
  endpoint?: unknown;
  /** Absent while the provider is still being checked. */
  reachable?: unknown;
  modelCount?: unknown;
  unregisteredModelCount?: unknown;
};

export type GpuDevice = { gpu?: unknown; vramMb?: unknown };

export type IntakeHardware = {
  cpu?: unknown;
  cpuArchitecture?: unknown;
  gpu?: unknown;
  gpuDevices?: unknown;
  vramMb?: unknown;
  ramMb?: unknown;
  operatingSystem?: unknown;
};

export type IntakeModel = { name?: unknown; sizeBytes?: unknown; parameterSize?: unknown };

/** `model` is a name or a model record. */
export type SkippedModel = { model?: unknown; reason?: unknown };

export type IntakePlan = {
  vramMb?: unknown;
  headroomFactor?: unknown;
  newModels?: unknown;
  alreadyMeasured?: unknown;
  tooLarge?: unknown;
  skipped?: unknown;
};

export type IntakeReply = {
  reachable?: unknown;
  inventoryRefreshing?: unknown;
  endpoint?: unknown;
  sources?: unknown;
  hardware?: unknown;
  plan?: unknown;
};

export type IntakeResult = { model?: unknown; suiteId?: unknown; passRate?: unknown; passed?: unknown; total?: unknown };

export type IntakeRun = {
  id: string;
  state?: unknown;
  refreshMeasured?: unknown;
  currentModel?: unknown;
  currentSuite?: unknown;
  error?: unknown;
  results?: unknown;
  benchmarkModelCount?: unknown;
  newModelCount?: unknown;
  dominated?: unknown;
};

export const modelsKeys = {
  all: ["models"] as const,
  intake: ["models", "intake"] as const,
  intakeRun: (id: string) => ["models", "intake", "run", id] as const,
};

export const INTAKE_TIMEOUT_MS = 15_000;
export const INTAKE_TIMEOUT_TEXT =
  "Intake inventory request timed out after 15 seconds. Check the Corvane server and local model providers, then retry.";

/** The reply's trimmed `error`, else "HTTP {status}", else the fallback (the browser's reason first). */
function intakeFailureText(reply: ApiReply, fallback: string): string {
  if (isRecord(reply.data) && typeof reply.data.error === "string" && reply.data.error.trim() !== "") return reply.data.error.trim();
  if (reply.status > 0) return "HTTP " + reply.status;
  return reply.failure ?? fallback;
}

/**
 * The inventory and fit plan; `refresh` asks the providers again. Gives up after 15 s with its
 * own text; an abort by the caller (a page left) passes through as the abort it is.
 */
export async function fetchIntake(refresh: boolean, signal?: AbortSignal, timeoutMs = INTAKE_TIMEOUT_MS): Promise<IntakeReply> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const forward = () => controller.abort();
  if (signal?.aborted) controller.abort();
  signal?.addEventListener("abort", forward);
  try {
    const path = refresh ? "/api/intake?" + new URLSearchParams({ refresh: "true" }).toString() : "/api/intake";
    const reply = await apiRequest(path, { signal: controller.signal });
    if (!reply.ok) throw new Error(intakeFailureText(reply, "Failed to load intake plan"));
    if (!isRecord(reply.data)) throw new Error("Failed to load intake plan");
    return reply.data as IntakeReply;
  } catch (reason) {
    if (timedOut && !signal?.aborted) throw new Error(INTAKE_TIMEOUT_TEXT);
    throw reason;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", forward);
  }
}

/** Why a run did not start: 409 means one is running already. */
export class IntakeStartError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "IntakeStartError";
    this.status = status;
  }
}

/** Starts an intake run; resolves to its id. */
export async function startIntakeRun(refreshMeasured: boolean): Promise<string> {
  const reply = await apiRequest("/api/intake/run", { method: "POST", body: { refreshMeasured } });
  if (reply.status === 409) throw new IntakeStartError("An intake job is already running.", 409);
  if (!reply.ok) throw new IntakeStartError(intakeFailureText(reply, "Failed to start intake"), reply.status);
  const id = isRecord(reply.data) ? reply.data.id : undefined;
  if ((typeof id !== "string" || id === "") && typeof id !== "number") throw new IntakeStartError("Failed to start intake", reply.status);
  return String(id);
}

/** One status reading of a run; a non-2xx reply or a body that is no record is a failure. */
export async function fetchIntakeRunStatus(id: string, signal?: AbortSignal): Promise<IntakeRun> {
  const reply = await apiRequest("/api/intake/run/" + pathSegment(id) + "/status", { signal });
  if (!reply.ok || !isRecord(reply.data)) throw new ApiError(reply, reply.failure ?? "Failed to read the intake run");
  return { ...reply.data, id };
}
