// The engine's "/v1" HTTP API: JSON operations and the two streaming answers.
import { pathSegment } from "../../../api/request";
import { pellwickEngineBase } from "./engineBase";
import { explainItems, generateEvents } from "./sse";

export const FOREGROUND_TEXT =
  "The Pellwick is connected, but this window is not the active one. Click inside this window and ask again. If it keeps happening, choose Retry connection.";
const FOREGROUND_DETAIL = /foreground host is required/i;
export const DEFAULT_RUNTIME_BASE = "http://127.0.0.1:8767";

export class RuntimeHttpError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "RuntimeHttpError";
    this.status = status;
  }
}

export interface ExplainRequest {
  question: string;
  providerId?: string;
  model?: string;
}

export interface ExplainAnswer {
  answer?: unknown;
  citations?: unknown;
}

export interface GenerateRequest {
  commandId: string;
  brief: string;
  context?: string;
  providerId?: string;
  model?: string;
}

export interface GenerateReply {
  parameters?: unknown;
  injectionDetected?: unknown;
}

export interface ContentRequest {
  brief: string;
  context?: string;
  providerId?: string;
  model?: string;
  thinkingEnabled?: boolean;
  reasoningEffort?: string;
  taskClass?: string;
}

export interface ContentBatchRequest extends Omit<ContentRequest, "taskClass"> {
  count?: number;
}

export type ReasoningMode = "fast" | "low" | "medium" | "high" | "max";

export interface GenerationSettings {
  providerId: string;
  model: string;
  reasoningMode: ReasoningMode | string;
}

export interface AvatarSettings {
  enabled?: unknown;
  [key: string]: unknown;
}

export interface PlanCommand {
  commandId?: unknown;
  risk?: unknown;
  undoStrategy?: unknown;
  [key: string]: unknown;
}

export interface Plan {
  id: string;
  state: string;
  commands?: PlanCommand[];
  [key: string]: unknown;
}

export interface PlanExecution {
  plan: Plan;
  receipt?: { completed?: unknown; failure?: unknown };
}

export interface CreatePlanRequest {
  commandId: string;
  parameters: Record<string, unknown>;
  providerId?: string;
  model?: string;
}

export type RuntimeBase = string | (() => string);

/** What the panel needs of a runtime; the streaming and settings parts are optional. */
export interface PellwickRuntime {
  explain(request: ExplainRequest): Promise<ExplainAnswer>;
  explainStream?(request: ExplainRequest, signal?: AbortSignal): AsyncGenerator<string>;
  showMe(anchorId: string): Promise<unknown>;
  generate(request: GenerateRequest): Promise<GenerateReply>;
  getGenerationSettings?(): Promise<GenerationSettings>;
  updateGenerationSettings?(settings: GenerationSettings): Promise<GenerationSettings>;
  createPlan(request: CreatePlanRequest): Promise<Plan>;
  approvePlan(id: string): Promise<Plan>;
  executePlan(id: string, immediateConfirmation: boolean): Promise<PlanExecution>;
  cancelPlan(id: string): Promise<Plan>;
  getAvatarSettings?(): Promise<AvatarSettings>;
  updateAvatarSettings?(settings: { enabled: boolean }): Promise<AvatarSettings>;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value : undefined;
}

async function bodyOf(response: Response): Promise<Record<string, unknown>> {
  try {
    return record(await response.json());
  } catch {
    return {};
  }
}

function isForegroundRefusal(status: number, body: Record<string, unknown>): boolean {
  return status === 409 && typeof body.detail === "string" && FOREGROUND_DETAIL.test(body.detail);
}

export class PellwickRuntimeClient implements PellwickRuntime {
  private readonly base: RuntimeBase;
  private readonly headers: Record<string, string>;

  constructor(base: RuntimeBase = DEFAULT_RUNTIME_BASE, headers: Record<string, string> = {}) {
    this.base = base;
    this.headers = headers;
  }

  /** Where requests go now: the engine once discovery has found it, else the configured base. */
  baseUrl(): string {
    const chosen = pellwickEngineBase() ?? (typeof this.base === "function" ? this.base() : this.base);
    return chosen.replace(/\/+$/, "");
  }

  private send(method: string, path: string, body?: unknown, signal?: AbortSignal): Promise<Response> {
    return fetch(this.baseUrl() + path, {
      method,
      headers: { "Content-Type": "application/json", ...this.headers },
      // Absent keys are undefined here, and JSON leaves them out.
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      cache: "no-store",
      ...(signal ? { signal } : {}),
    });
  }

  private async json<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await this.send(method, path, body);
    if (!response.ok) {
      const reply = await bodyOf(response);
      const text = isForegroundRefusal(response.status, reply)
        ? FOREGROUND_TEXT
        : (nonBlank(reply.detail) ?? nonBlank(reply.error) ?? "Pellwick request failed (" + response.status + ")");
      throw new RuntimeHttpError(text, response.status);
    }
    const text = await response.text();
    if (text === "") return null as T;
    try {
      return JSON.parse(text) as T;
    } catch {
      throw new RuntimeHttpError("Pellwick request failed (" + response.status + ")", response.status);
    }
  }

  private async stream(path: string, body: unknown, foreground: boolean, signal?: AbortSignal): Promise<ReadableStream<Uint8Array>> {
    const response = await this.send("POST", path, body, signal);
    if (!response.ok) {
      const reply = await bodyOf(response);
      const text =
        foreground && isForegroundRefusal(response.status, reply)
          ? FOREGROUND_TEXT
          : (nonBlank(reply.detail) ?? (foreground ? undefined : nonBlank(reply.error)) ?? "Stream failed (" + response.status + ")");
      throw new RuntimeHttpError(text, response.status);
    }
    if (response.body === null) throw new Error("No response body");
    return response.body;
  }

  explain(request: ExplainRequest): Promise<ExplainAnswer> {
    return this.json("POST", "/v1/explain", request);
  }

  async *explainStream(request: ExplainRequest, signal?: AbortSignal): AsyncGenerator<string> {
    const body = request.model === "managed-default" ? { question: request.question, providerId: request.providerId } : request;
    yield* explainItems(await this.stream("/v1/explain/stream", body, true, signal));
  }

  showMe(anchorId: string): Promise<unknown> {
    return this.json("POST", "/v1/show-me", { anchorId });
  }

  generate(request: GenerateRequest): Promise<GenerateReply> {
    const { commandId, brief, context, providerId, model } = request;
    return this.json("POST", "/v1/generate", { commandId, brief, context: context ?? "", providerId, model });
  }

  generateContent(request: ContentRequest): Promise<unknown> {
    const { brief, context, providerId, model, thinkingEnabled, reasoningEffort, taskClass } = request;
    return this.json("POST", "/v1/generate/content", {
      brief, context: context ?? "", providerId, model, thinkingEnabled: thinkingEnabled ?? false, reasoningEffort, taskClass,
    });
  }

  async *generateContentStream(request: ContentRequest, signal?: AbortSignal): AsyncGenerator<Record<string, unknown>> {
    const body = { ...request, context: request.context ?? "", thinkingEnabled: request.thinkingEnabled ?? false };
    yield* generateEvents(await this.stream("/v1/generate/content/stream", body, false, signal));
  }

  generateContentBatch(request: ContentBatchRequest): Promise<unknown> {
    const { brief, context, providerId, model, thinkingEnabled, reasoningEffort, count } = request;
    return this.json("POST", "/v1/generate/content/batch", {
      brief, context: context ?? "", providerId, model, thinkingEnabled: thinkingEnabled ?? false, reasoningEffort, count,
    });
  }

  rewriteNarration(request: Record<string, unknown>): Promise<unknown> {
    return this.json("POST", "/v1/narration/rewrite", request);
  }

  getGenerationSettings(): Promise<GenerationSettings> {
    return this.json("GET", "/v1/generation-settings");
  }

  updateGenerationSettings(settings: GenerationSettings): Promise<GenerationSettings> {
    return this.json("PUT", "/v1/generation-settings", settings);
  }

  getAvatarSettings(): Promise<AvatarSettings> {
    return this.json("GET", "/v1/avatar-settings");
  }

  updateAvatarSettings(settings: { enabled: boolean }): Promise<AvatarSettings> {
    return this.json("PUT", "/v1/avatar-settings", { enabled: settings.enabled });
  }

  getLocalModelActivity(): Promise<unknown> {
    return this.json("GET", "/v1/providers/corvane/activity");
  }

  createPlan(request: CreatePlanRequest): Promise<Plan> {
    const { commandId, parameters, providerId, model } = request;
    return this.json("POST", "/v1/plans", { commands: [{ commandId, parameters }], providerId, model });
  }

  approvePlan(id: string): Promise<Plan> {
    return this.json("POST", "/v1/plans/" + pathSegment(id) + "/approve");
  }

  executePlan(id: string, immediateConfirmation: boolean): Promise<PlanExecution> {
    return this.json("POST", "/v1/plans/" + pathSegment(id) + "/execute", { immediateConfirmation });
  }

  cancelPlan(id: string): Promise<Plan> {
    return this.json("POST", "/v1/plans/" + pathSegment(id) + "/cancel");
  }
}

/** The page's one client: through the local API's forward until the engine's origin is known. */
let pageClient: PellwickRuntimeClient | undefined;
export function pageRuntimeClient(): PellwickRuntimeClient {
  pageClient ??= new PellwickRuntimeClient("/api/pellwick");
  return pageClient;
}

export { record as asRecord };
