// The engine's "/v1" HTTP API: JSON operations and the two streaming answers.
import {
  decodeOr,
  decodeReply,
  object,
  objectOrEmpty,
  optionalString,
  unknownValue,
  type Decoded,
  type Decoder,
} from "../../../api/decode";
import { pathSegment } from "../../../api/request";
import { pellwickEngineBase } from "./engineBase";
import {
  avatarSettingsReply,
  explainAnswer,
  generateReply,
  generationSettingsReply,
  planExecutionReply,
  planReply,
  savedGenerationSettingsReply,
  type AvatarSettings,
  type ExplainAnswer,
  type GenerateReply,
  type GenerationSettingsReply,
  type Plan,
  type PlanExecution,
} from "./replies";
import { explainItems, generateEvents, type GenerateEvent } from "./sse";

export type { AvatarSettings, ExplainAnswer, GenerateReply, GenerationSettingsReply, Plan, PlanCommand, PlanExecution } from "./replies";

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

export interface GenerateRequest {
  commandId: string;
  brief: string;
  context?: string;
  providerId?: string;
  model?: string;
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

/** The parameters of a command, as the user wrote them: sent to the engine as they are. */
export type CommandParameters = { readonly [name: string]: unknown };

export interface CreatePlanRequest {
  commandId: string;
  parameters: CommandParameters;
  providerId?: string;
  model?: string;
}

export type { GenerateEvent } from "./sse";

export type RuntimeBase = string | (() => string);

/** What the panel needs of a runtime; the streaming and settings parts are optional. */
export interface PellwickRuntime {
  explain(request: ExplainRequest): Promise<ExplainAnswer>;
  explainStream?(request: ExplainRequest, signal?: AbortSignal): AsyncGenerator<string>;
  /** The reply says nothing the panel uses. */
  showMe(anchorId: string): Promise<unknown>;
  generate(request: GenerateRequest): Promise<GenerateReply>;
  getGenerationSettings?(): Promise<GenerationSettingsReply>;
  updateGenerationSettings?(settings: GenerationSettings): Promise<GenerationSettingsReply>;
  createPlan(request: CreatePlanRequest): Promise<Plan>;
  approvePlan(id: string): Promise<Plan>;
  executePlan(id: string, immediateConfirmation: boolean): Promise<PlanExecution>;
  cancelPlan(id: string): Promise<Plan>;
  getAvatarSettings?(): Promise<AvatarSettings>;
  updateAvatarSettings?(settings: { enabled: boolean }): Promise<AvatarSettings>;
}

/** A refusal's body: only its texts are read. */
const failureBody = objectOrEmpty(object({ detail: optionalString, error: optionalString }));
type FailureBody = Decoded<typeof failureBody>;

function nonBlank(value: string | undefined): string | undefined {
  return value !== undefined && value.trim() !== "" ? value : undefined;
}

async function bodyOf(response: Response): Promise<FailureBody> {
  try {
    return decodeOr(await response.json(), failureBody, {});
  } catch {
    return {};
  }
}

function isForegroundRefusal(status: number, body: FailureBody): boolean {
  return status === 409 && body.detail !== undefined && FOREGROUND_DETAIL.test(body.detail);
}

/** The fields a content request and a batch send alike: no context is "", thinking is off unless asked for. */
function contentBody(request: Omit<ContentRequest, "taskClass">) {
  const { brief, context, providerId, model, thinkingEnabled, reasoningEffort } = request;
  return { brief, context: context ?? "", providerId, model, thinkingEnabled: thinkingEnabled ?? false, reasoningEffort };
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

  /** The reply of one operation, decoded; `what` names the reply when it is not in its form. */
  private async json<T>(method: string, path: string, reply: Decoder<T>, what: string, body?: unknown): Promise<T> {
    const response = await this.send(method, path, body);
    if (!response.ok) {
      const failure = await bodyOf(response);
      const text = isForegroundRefusal(response.status, failure)
        ? FOREGROUND_TEXT
        : (nonBlank(failure.detail) ?? nonBlank(failure.error) ?? "Pellwick request failed (" + response.status + ")");
      throw new RuntimeHttpError(text, response.status);
    }
    const text = await response.text();
    let data: unknown = null;
    if (text !== "") {
      try {
        data = JSON.parse(text);
      } catch {
        throw new RuntimeHttpError("Pellwick request failed (" + response.status + ")", response.status);
      }
    }
    return decodeReply(data, reply, what);
  }

  private async stream(path: string, body: unknown, foreground: boolean, signal?: AbortSignal): Promise<ReadableStream<Uint8Array>> {
    const response = await this.send("POST", path, body, signal);
    if (!response.ok) {
      const failure = await bodyOf(response);
      const text =
        foreground && isForegroundRefusal(response.status, failure)
          ? FOREGROUND_TEXT
          : (nonBlank(failure.detail) ?? (foreground ? undefined : nonBlank(failure.error)) ?? "Stream failed (" + response.status + ")");
      throw new RuntimeHttpError(text, response.status);
    }
    if (response.body === null) throw new Error("No response body");
    return response.body;
  }

  explain(request: ExplainRequest): Promise<ExplainAnswer> {
    return this.json("POST", "/v1/explain", explainAnswer, "Pellwick answer", request);
  }

  async *explainStream(request: ExplainRequest, signal?: AbortSignal): AsyncGenerator<string> {
    const body = request.model === "managed-default" ? { question: request.question, providerId: request.providerId } : request;
    yield* explainItems(await this.stream("/v1/explain/stream", body, true, signal));
  }

  showMe(anchorId: string): Promise<unknown> {
    return this.json("POST", "/v1/show-me", unknownValue, "Pellwick navigation", { anchorId });
  }

  generate(request: GenerateRequest): Promise<GenerateReply> {
    const { commandId, brief, context, providerId, model } = request;
    return this.json("POST", "/v1/generate", generateReply, "Pellwick generation", {
      commandId,
      brief,
      context: context ?? "",
      providerId,
      model,
    });
  }

  generateContent(request: ContentRequest): Promise<unknown> {
    return this.json("POST", "/v1/generate/content", unknownValue, "Pellwick content", {
      ...contentBody(request),
      taskClass: request.taskClass,
    });
  }

  async *generateContentStream(request: ContentRequest, signal?: AbortSignal): AsyncGenerator<GenerateEvent> {
    const body = { ...request, context: request.context ?? "", thinkingEnabled: request.thinkingEnabled ?? false };
    yield* generateEvents(await this.stream("/v1/generate/content/stream", body, false, signal));
  }

  generateContentBatch(request: ContentBatchRequest): Promise<unknown> {
    return this.json("POST", "/v1/generate/content/batch", unknownValue, "Pellwick content batch", {
      ...contentBody(request),
      count: request.count,
    });
  }

  rewriteNarration(request: { readonly [field: string]: unknown }): Promise<unknown> {
    return this.json("POST", "/v1/narration/rewrite", unknownValue, "Pellwick narration", request);
  }

  getGenerationSettings(): Promise<GenerationSettingsReply> {
    return this.json("GET", "/v1/generation-settings", generationSettingsReply, "Pellwick generation settings");
  }

  updateGenerationSettings(settings: GenerationSettings): Promise<GenerationSettingsReply> {
    return this.json("PUT", "/v1/generation-settings", savedGenerationSettingsReply, "Pellwick generation settings", settings);
  }

  getAvatarSettings(): Promise<AvatarSettings> {
    return this.json("GET", "/v1/avatar-settings", avatarSettingsReply, "Pellwick avatar settings");
  }

  updateAvatarSettings(settings: { enabled: boolean }): Promise<AvatarSettings> {
    return this.json("PUT", "/v1/avatar-settings", avatarSettingsReply, "Pellwick avatar settings", { enabled: settings.enabled });
  }

  getLocalModelActivity(): Promise<unknown> {
    return this.json("GET", "/v1/providers/corvane/activity", unknownValue, "Pellwick model activity");
  }

  createPlan(request: CreatePlanRequest): Promise<Plan> {
    const { commandId, parameters, providerId, model } = request;
    return this.json("POST", "/v1/plans", planReply, "Pellwick plan", { commands: [{ commandId, parameters }], providerId, model });
  }

  approvePlan(id: string): Promise<Plan> {
    return this.json("POST", "/v1/plans/" + pathSegment(id) + "/approve", planReply, "Pellwick plan");
  }

  executePlan(id: string, immediateConfirmation: boolean): Promise<PlanExecution> {
    return this.json("POST", "/v1/plans/" + pathSegment(id) + "/execute", planExecutionReply, "Pellwick plan execution", {
      immediateConfirmation,
    });
  }

  cancelPlan(id: string): Promise<Plan> {
    return this.json("POST", "/v1/plans/" + pathSegment(id) + "/cancel", planReply, "Pellwick plan");
  }
}

/** The page's one client: through the local API's forward until the engine's origin is known. */
let pageClient: PellwickRuntimeClient | undefined;
export function pageRuntimeClient(): PellwickRuntimeClient {
  pageClient ??= new PellwickRuntimeClient("/api/pellwick");
  return pageClient;
}
