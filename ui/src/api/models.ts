// The model intake's local-API calls: the provider inventory with its fit plan, starting an
// intake run and reading its status. Replies are decoded here as leniently as the screen reads
// them: every field may be missing, and a section that is no object reads as empty.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, apiCall, pathSegment, wording, type ApiReply } from "./request";
import {
  lenient,
  listOfRecords,
  numberOrText,
  object,
  optionalBoolean,
  listOfRecordsOrAbsent,
  optionalNumber,
  text,
  type Decoded,
  type Decoder,
  listOfAllOrEmpty,
  fallbackIfRefused,
  recordOr,
  textListOrAbsent,
  mapped,
  failAt,
} from "./decode";
import { toText } from "../lib/text";

/** true, false, or undefined while the provider is still being checked (any other value is "not reachable"). */
const reachability: Decoder<boolean | undefined> = (value) => ({
  ok: true,
  value: value === undefined || value === null ? undefined : value === true,
});

export const intakeSource = object({
  provider: text,
  endpoint: text,
  reachable: reachability,
  modelCount: text,
  unregisteredModelCount: optionalNumber,
});
export type IntakeSource = Decoded<typeof intakeSource>;

const gpuDevice = object({ gpu: text, vramMb: optionalNumber });
export type GpuDevice = Decoded<typeof gpuDevice>;

export const intakeHardware = object({
  cpu: text,
  cpuArchitecture: text,
  gpu: text,
  gpuDevices: fallbackIfRefused(listOfRecords(gpuDevice), []),
  vramMb: optionalNumber,
  ramMb: optionalNumber,
  operatingSystem: text,
});
export type IntakeHardware = Decoded<typeof intakeHardware>;

const bareModel = (value: unknown): { name?: string } => (value === undefined || value === null ? {} : { name: toText(value) });
/** A planned model: its record, or a bare name (then it has no size). */
const intakeModel = recordOr(object({ name: text, sizeBytes: optionalNumber, parameterSize: text }), bareModel);
export type IntakeModel = Decoded<typeof intakeModel>;

/** A skipped entry: `{model, reason}`, or the model itself. */
const skippedModel = recordOr(object({ model: intakeModel, reason: text }), (value) => ({ model: bareModel(value) }));
export type SkippedModel = Decoded<typeof skippedModel>;

export const intakePlan = object({
  vramMb: optionalNumber,
  headroomFactor: optionalNumber,
  newModels: listOfAllOrEmpty(intakeModel),
  alreadyMeasured: listOfAllOrEmpty(intakeModel),
  tooLarge: listOfAllOrEmpty(intakeModel),
  skipped: listOfAllOrEmpty(skippedModel),
});
export type IntakePlan = Decoded<typeof intakePlan>;

const intakeReply = object({
  reachable: optionalBoolean,
  inventoryRefreshing: optionalBoolean,
  endpoint: text,
  sources: fallbackIfRefused(listOfRecords(intakeSource), []),
  hardware: fallbackIfRefused<IntakeHardware>(intakeHardware, { gpuDevices: [] }),
  plan: lenient(intakePlan),
});
export type IntakeReply = Decoded<typeof intakeReply>;

export const intakeResult = object({ model: text, suiteId: text, passRate: optionalNumber, passed: numberOrText, total: numberOrText });
export type IntakeResult = Decoded<typeof intakeResult>;

export const intakeRunReply = object({
  state: text,
  refreshMeasured: optionalBoolean,
  currentModel: text,
  currentSuite: text,
  error: text,
  results: listOfRecordsOrAbsent(intakeResult),
  benchmarkModelCount: optionalNumber,
  newModelCount: optionalNumber,
  dominated: textListOrAbsent,
});
export type IntakeRun = Decoded<typeof intakeRunReply> & { id: string };

export const modelsKeys = {
  all: ["models"] as const,
  intake: ["models", "intake"] as const,
  intakeRun: (id: string) => ["models", "intake", "run", id] as const,
};

export const INTAKE_TIMEOUT_MS = 15_000;
export const INTAKE_TIMEOUT_TEXT =
  "Intake inventory request timed out after 15 seconds. Check the Corvane server and local model providers, then retry.";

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
    return await apiCall(path, {
      signal: controller.signal,
      decode: intakeReply,
      fallback: "Failed to load intake plan",
      refused: wording.trimmedError,
      malformed: "fallback",
    });
  } catch (reason) {
    if (timedOut && !signal?.aborted) throw new Error(INTAKE_TIMEOUT_TEXT, { cause: reason });
    throw reason;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", forward);
  }
}

/** Why a run did not start: 409 means one is running already. */
export class IntakeStartError extends ApiError {
  readonly status: number;
  constructor(reply: ApiReply, message: string) {
    super(reply, message);
    this.message = message;
    this.name = "IntakeStartError";
    this.status = reply.status;
  }
}

/** A started run's id: text with something in it, or a number. */
const runId: Decoder<string> = (value, at) =>
  (typeof value === "string" && value !== "") || typeof value === "number"
    ? { ok: true, value: String(value) }
    : failAt(at, "is no run id");
const startedRun = mapped(object({ id: runId }), (run) => run.id);

/** Starts an intake run; resolves to its id. */
export function startIntakeRun(refreshMeasured: boolean): Promise<string> {
  return apiCall("/api/intake/run", {
    method: "POST",
    body: { refreshMeasured },
    decode: startedRun,
    fallback: "Failed to start intake",
    refused: wording.trimmedError,
    malformed: "fallback",
    error: (reply, text) => new IntakeStartError(reply, reply.status === 409 ? "An intake job is already running." : text),
  });
}

/** One status reading of a run; a non-2xx reply or a body that is no record is a failure. */
export async function fetchIntakeRunStatus(id: string, signal?: AbortSignal): Promise<IntakeRun> {
  const run = await apiCall("/api/intake/run/" + pathSegment(id) + "/status", {
    signal,
    decode: intakeRunReply,
    fallback: "Failed to read the intake run",
    malformed: "refused",
  });
  return { ...run, id };
}

export const modelsQueries = {
  intakeRun: (id: string) =>
    queryOptions({ queryKey: modelsKeys.intakeRun(id), queryFn: ({ signal }) => fetchIntakeRunStatus(id, signal), gcTime: 0 }),
  /**
   * The intake plan, each load in the mode the page hands out when it starts (whether the
   * providers refresh first). The page keeps the modes, so that a load asked for meanwhile can
   * join the one in flight; it is told when a load ends, and makes a failure's error.
   */
  intake: <Mode extends { refresh: boolean }>(loads: {
    take: () => Mode;
    failure: (error: unknown, mode: Mode) => Error;
    settled: (mode: Mode) => void;
  }) =>
    queryOptions({
      queryKey: modelsKeys.intake,
      queryFn: async ({ signal }) => {
        const mode = loads.take();
        try {
          return { reply: await fetchIntake(mode.refresh, signal), mode };
        } catch (error) {
          throw loads.failure(error, mode);
        } finally {
          loads.settled(mode);
        }
      },
    }),
};
