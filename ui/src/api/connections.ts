// The cloud providers' local-API calls: connections and their models, the per-provider keys in
// the services' credential storage, the provider-service restart, delegated coding, spend
// allowances and model prices. Records are kept as received; screens read what they need.
import { ApiError, apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import { isRecord } from "../lib/readers";

export type ConnectionModel = { id?: unknown; displayName?: unknown; enabled?: unknown };

export type Connection = {
  id?: unknown;
  providerId?: unknown;
  label?: unknown;
  apiKeyEnv?: unknown;
  baseUrl?: unknown;
  enabled?: unknown;
  models?: unknown;
};

export const RUNTIMES = ["rez", "rez-manual", "rez-isolated"] as const;
export type RuntimeName = (typeof RUNTIMES)[number];

export type CredentialStatus = {
  supported?: unknown;
  configured?: unknown;
  detail?: unknown;
  /** true: running with the key; false: running without it; absent: not running. */
  runtime?: unknown;
};

export type CoderProvider = { id?: unknown; label?: unknown; capable?: unknown; reason?: unknown; models?: unknown };
export type LocalCoderView = { providers?: unknown; cloudProvider?: unknown };

export type Limits = { perJobUsd?: number; dailyUsd?: number; monthlyUsd?: number };
export type Allowance = { scope?: unknown; perJobUsd?: unknown; dailyUsd?: unknown; monthlyUsd?: unknown };
export type EffectiveAllowance = { perJobUsd?: unknown; dailyUsd?: unknown; monthlyUsd?: unknown; source?: unknown };
export type AllowanceView = { allowances?: unknown; effective?: unknown };

export type PriceRate = { id?: unknown; label?: unknown; usdPerMillion?: unknown };
export type PriceRow = { provider?: unknown; model?: unknown; seeded?: unknown; rates?: unknown; sourceUrl?: unknown; sourceDate?: unknown };

export type NewPrice = {
  provider: string;
  model: string;
  sourceUrl: string;
  sourceDate: string;
  input: number;
  cachedInput?: number;
  output: number;
};

export type ConnectionInput = {
  id?: string;
  providerId: string;
  label: string;
  apiKeyEnv: string;
  baseUrl: string;
  enabled: boolean;
};

/** Who changes prices, allowances and the delegated-coding provider. */
export const ACTOR = "corvane-ui";

export const connectionsKeys = {
  all: ["connections"] as const,
  list: ["connections", "list"] as const,
  credential: (kind: string) => ["connections", "credential", kind] as const,
  localCoder: ["connections", "local-coder"] as const,
  allowances: ["connections", "allowances"] as const,
  prices: ["connections", "prices"] as const,
};

function failure(reply: ApiReply, fallback: string): ApiError {
  return new ApiError(reply, reply.failure ?? fallback);
}

// --- connections ----------------------------------------------------------------------

export async function fetchConnections(signal?: AbortSignal): Promise<Connection[]> {
  const reply = await apiRequest("/api/admin/connections", { signal });
  if (!reply.ok) throw failure(reply, "Failed to load connections");
  const list = isRecord(reply.data) ? reply.data.connections : undefined;
  if (!Array.isArray(list)) throw new Error("Failed to load connections");
  return list.filter(isRecord) as Connection[];
}

export async function saveConnection(input: ConnectionInput): Promise<void> {
  const body: Record<string, unknown> = {
    ...(input.id !== undefined ? { id: input.id } : {}),
    providerId: input.providerId,
    label: input.label,
    apiKeyEnv: input.apiKeyEnv,
    ...(input.baseUrl !== "" ? { baseUrl: input.baseUrl } : {}),
    enabled: input.enabled,
  };
  const reply = await apiRequest("/api/admin/connections", { method: "POST", body });
  if (!reply.ok) throw failure(reply, "Failed to save connection");
}

export async function deleteConnection(id: string): Promise<void> {
  const reply = await apiRequest("/api/admin/connections/" + pathSegment(id), { method: "DELETE" });
  if (!reply.ok) throw failure(reply, "Failed to delete connection");
}

/** A verification's outcome; a 2xx reply whose `ok` is not true is a failure too. */
export type Verification = { ok: true; modelCount: number } | { ok: false; message: string };

export async function verifyConnection(id: string): Promise<Verification> {
  const reply = await apiRequest("/api/admin/connections/" + pathSegment(id) + "/verify", { method: "POST" });
  const data = isRecord(reply.data) ? reply.data : {};
  if (reply.ok && data.ok === true) return { ok: true, modelCount: Array.isArray(data.models) ? data.models.length : 0 };
  if (reply.status === 0 && reply.failure !== undefined) return { ok: false, message: reply.failure };
  return { ok: false, message: typeof data.error === "string" && data.error.trim() !== "" ? data.error : "Verification failed" };
}

export async function setConnectionModel(id: string, modelId: string, enabled: boolean): Promise<void> {
  await apiRequest("/api/admin/connections/" + pathSegment(id) + "/models/" + pathSegment(modelId), { method: "POST", body: { enabled } });
}

// --- keys and the provider-service restart ----------------------------------------------

export async function fetchCredentialStatus(kind: string, signal?: AbortSignal): Promise<CredentialStatus> {
  const reply = await apiRequest("/api/provider-credentials/" + pathSegment(kind), { signal });
  if (!reply.ok || !isRecord(reply.data)) throw failure(reply, "Failed to read the key status");
  return reply.data as CredentialStatus;
}

export type KeyChange = { message: string | null; restartRequired: boolean };

function keyChange(reply: ApiReply): KeyChange {
  const data = isRecord(reply.data) ? reply.data : {};
  return {
    message: typeof data.message === "string" && data.message.trim() !== "" ? data.message : null,
    restartRequired: data.restartRequired === true,
  };
}

/** Stores a key; the key goes into this one request body and nowhere else. */
export async function saveProviderKey(kind: string, apiKey: string): Promise<KeyChange> {
  const reply = await apiRequest("/api/provider-credentials/" + pathSegment(kind), { method: "POST", body: { apiKey } });
  if (!reply.ok) throw failure(reply, "Failed to save API key");
  return keyChange(reply);
}

export async function removeProviderKey(kind: string): Promise<KeyChange> {
  const reply = await apiRequest("/api/provider-credentials/" + pathSegment(kind), { method: "DELETE" });
  if (!reply.ok) throw failure(reply, "Failed to remove the API key");
  return keyChange(reply);
}

/** The restart's reply as it came: the screen reads its 409 reasons. */
export function resetProviderServices(services: string[], force: boolean): Promise<ApiReply> {
  return apiRequest("/api/provider-services/reset", { method: "POST", body: force ? { services, force: true } : { services } });
}

// --- delegated coding, allowances and prices -------------------------------------------

/** The blocks' one request: {ok, status, data}, data an empty object when unreadable. */
export async function blockRequest(method: string, path: string, body?: unknown): Promise<{ ok: boolean; status: number; data: Record<string, unknown>; failure?: string }> {
  const reply = await apiRequest(path, { method, body });
  return { ok: reply.ok, status: reply.status, data: isRecord(reply.data) ? reply.data : {}, failure: reply.failure };
}

/** The failure of a block request: the reply's `error` (or `detail`), else "HTTP {status}", else the fallback. */
export function blockFailure(reply: { status: number; data: Record<string, unknown>; failure?: string }, fallback: string): Error {
  return new Error(errorText({ ok: false, status: reply.status, data: reply.data }, reply.failure ?? fallback));
}

export async function fetchLocalCoder(): Promise<LocalCoderView | null> {
  const reply = await blockRequest("GET", "/api/local-coder");
  return reply.ok ? reply.data : null;
}

export async function setCloudProvider(provider: string, model: string): Promise<LocalCoderView> {
  const reply = await blockRequest("PUT", "/api/local-coder/cloud-provider", { provider, model, actor: ACTOR });
  if (!reply.ok) throw blockFailure(reply, "Could not choose this provider for delegated coding");
  return reply.data;
}

export async function fetchAllowances(): Promise<AllowanceView | null> {
  const reply = await blockRequest("GET", "/api/cloud-allowances");
  return reply.ok ? reply.data : null;
}

/** Sends only the limits given, each a finite number from 0. */
export async function saveAllowance(scope: string, limits: Limits): Promise<AllowanceView> {
  const body: Record<string, unknown> = {};
  for (const key of ["perJobUsd", "dailyUsd", "monthlyUsd"] as const) {
    const value = limits[key];
    if (typeof value === "number" && Number.isFinite(value) && value >= 0) body[key] = value;
  }
  const reply = await blockRequest("PUT", "/api/cloud-allowances/" + pathSegment(scope), { ...body, actor: ACTOR });
  if (!reply.ok) throw blockFailure(reply, "Could not save the allowance");
  return reply.data;
}

export async function clearAllowance(scope: string): Promise<AllowanceView> {
  const reply = await blockRequest("DELETE", "/api/cloud-allowances/" + pathSegment(scope), { actor: ACTOR });
  if (!reply.ok) throw blockFailure(reply, "Could not save the allowance");
  return reply.data;
}

export async function fetchPrices(): Promise<PriceRow[]> {
  const reply = await blockRequest("GET", "/api/cloud-prices");
  if (!reply.ok || !Array.isArray(reply.data.rows)) throw new Error("Could not read the prices");
  return reply.data.rows.filter(isRecord) as PriceRow[];
}

function rowsOf(reply: { data: Record<string, unknown> }): PriceRow[] | null {
  return Array.isArray(reply.data.rows) ? (reply.data.rows.filter(isRecord) as PriceRow[]) : null;
}

/** Saves one flat rate; resolves to the new rows (null when the reply carries none). */
export async function savePrice(price: NewPrice): Promise<PriceRow[] | null> {
  const usdPerMillion: Record<string, number> = { input: price.input, output: price.output };
  if (price.cachedInput !== undefined) usdPerMillion.cachedInput = price.cachedInput;
  const reply = await blockRequest("PUT", "/api/cloud-prices", {
    provider: price.provider,
    model: price.model,
    sourceUrl: price.sourceUrl,
    sourceDate: price.sourceDate,
    rates: [{ id: "flat", label: "Flat", usdPerMillion }],
    actor: ACTOR,
  });
  if (!reply.ok) throw blockFailure(reply, "Could not save the price");
  return rowsOf(reply);
}

export async function clearPrice(provider: string, model: string): Promise<PriceRow[] | null> {
  const reply = await blockRequest("DELETE", "/api/cloud-prices", { provider, model, actor: ACTOR });
  if (!reply.ok) throw blockFailure(reply, "Could not save the price");
  return rowsOf(reply);
}
