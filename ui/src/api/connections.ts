// The cloud providers' local-API calls: connections and their models, the per-provider keys in
// the services' credential storage, the provider-service restart, delegated coding, spend
// allowances and model prices. Each reply is decoded here, once; a reply that does not decode
// fails its load with the screen's own sentence and what was wrong.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, apiRequest, errorText, pathSegment, type ApiReply } from "./request";
import {
  decode,
  decodeOrThrow,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  object,
  optionalBoolean,
  optionalNumber,
  text,
  textListOrEmpty,
  optionalObject,
  type Decoded,
} from "./decode";
import { isRecord } from "../lib/readers";

const connectionModel = object({ id: text, displayName: text, enabled: optionalBoolean });
export type ConnectionModel = Decoded<typeof connectionModel>;

const connection = object({
  id: text,
  providerId: text,
  label: text,
  apiKeyEnv: text,
  baseUrl: text,
  enabled: optionalBoolean,
  models: listOfRecordsOrEmpty(connectionModel),
});
export type Connection = Decoded<typeof connection>;

export const RUNTIMES = ["rez", "rez-manual", "rez-isolated"] as const;
export type RuntimeName = (typeof RUNTIMES)[number];

const runtimeKeys = object({ rez: optionalBoolean, "rez-manual": optionalBoolean, "rez-isolated": optionalBoolean });
const credentialStatus = object({
  supported: optionalBoolean,
  configured: optionalBoolean,
  detail: text,
  /** Per runtime: true running with the key; false running without it; absent not running. */
  runtime: optionalObject(runtimeKeys),
});
export type CredentialStatus = Decoded<typeof credentialStatus>;

/** A model entry is its id or a record with one; the first is the one delegated coding would use. */
const modelIds = leniently((value) =>
  Array.isArray(value)
    ? value.map((entry) => (typeof entry === "string" ? entry : isRecord(entry) && typeof entry.id === "string" ? entry.id : ""))
    : [],
);
const coderEntry = object({ id: text, label: text, capable: optionalBoolean, reason: text, models: modelIds });
export type CoderEntry = Decoded<typeof coderEntry>;
const localCoderView = object({
  providers: listOfRecordsOrEmpty(coderEntry),
  cloudProvider: optionalObject(object({ provider: text, model: text })),
});
export type LocalCoderView = Decoded<typeof localCoderView>;

export type Limits = { perJobUsd?: number; dailyUsd?: number; monthlyUsd?: number };
const limitsOf = { perJobUsd: optionalNumber, dailyUsd: optionalNumber, monthlyUsd: optionalNumber };
const allowance = object({ scope: text, ...limitsOf });
export type Allowance = Decoded<typeof allowance>;
const effectiveAllowance = object({ ...limitsOf, source: text });
export type EffectiveAllowance = Decoded<typeof effectiveAllowance>;
/** Scope → the allowance in force there; entries that are not records are left out. */
const effectiveByScope = leniently((value) => {
  const out: Record<string, EffectiveAllowance> = {};
  if (!isRecord(value)) return out;
  for (const [scope, entry] of Object.entries(value)) {
    const result = optionalObject(effectiveAllowance)(entry, scope);
    if (result.ok && result.value !== undefined) out[scope] = result.value;
  }
  return out;
});
const allowanceView = object({ allowances: listOfRecordsOrEmpty(allowance), effective: effectiveByScope });
export type AllowanceView = Decoded<typeof allowanceView>;

const priceRate = object({
  id: text,
  label: text,
  usdPerMillion: optionalObject(object({ input: text, cachedInput: text, output: text })),
});
export type PriceRate = Decoded<typeof priceRate>;
const priceRow = object({
  provider: text,
  model: text,
  seeded: optionalBoolean,
  rates: listOfRecordsOrEmpty(priceRate),
  sourceUrl: text,
  sourceDate: text,
});
export type PriceRow = Decoded<typeof priceRow>;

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
  return decodeOrThrow(reply.data, object({ connections: listOfRecords(connection) }), "Failed to load connections").connections;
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
  if (!reply.ok) throw failure(reply, "Failed to read the key status");
  return decodeOrThrow(reply.data, credentialStatus, "Failed to read the key status");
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

const restartRefusal = object({
  error: text,
  providers: listOfRecordsOrEmpty(object({ reason: text, activeJobIds: textListOrEmpty })),
});
/** The restart's reply: whether it went through, and on a refusal why (the screen reads its 409 reasons). */
export type RestartReply = { ok: boolean; status: number; failure?: string } & Decoded<typeof restartRefusal>;

export function restartReplyOf(reply: ApiReply): RestartReply {
  // Never fails: a refusal whose body is unreadable still has its status.
  const refusal = decode(isRecord(reply.data) ? reply.data : {}, restartRefusal);
  return { ok: reply.ok, status: reply.status, failure: reply.failure, ...(refusal.ok ? refusal.value : { providers: [] }) };
}

export async function resetProviderServices(services: string[], force: boolean): Promise<RestartReply> {
  return restartReplyOf(
    await apiRequest("/api/provider-services/reset", { method: "POST", body: force ? { services, force: true } : { services } }),
  );
}

// --- delegated coding, allowances and prices -------------------------------------------

/** The blocks' one request: {ok, status, data}, data an empty object when unreadable. */
export async function blockRequest(
  method: string,
  path: string,
  body?: unknown,
): Promise<{ ok: boolean; status: number; data: Record<string, unknown>; failure?: string }> {
  const reply = await apiRequest(path, { method, body });
  return { ok: reply.ok, status: reply.status, data: isRecord(reply.data) ? reply.data : {}, failure: reply.failure };
}

/** The failure of a block request: the reply's `error` (or `detail`), else "HTTP {status}", else the fallback. */
export function blockFailure(reply: { status: number; data: Record<string, unknown>; failure?: string }, fallback: string): Error {
  return new Error(errorText({ ok: false, status: reply.status, data: reply.data }, reply.failure ?? fallback));
}

export async function fetchLocalCoder(): Promise<LocalCoderView | null> {
  const reply = await blockRequest("GET", "/api/local-coder");
  return reply.ok ? decodeOrThrow(reply.data, localCoderView, "Could not read delegated coding") : null;
}

export async function setCloudProvider(provider: string, model: string): Promise<LocalCoderView> {
  const reply = await blockRequest("PUT", "/api/local-coder/cloud-provider", { provider, model, actor: ACTOR });
  if (!reply.ok) throw blockFailure(reply, "Could not choose this provider for delegated coding");
  return decodeOrThrow(reply.data, localCoderView, "Could not choose this provider for delegated coding");
}

export async function fetchAllowances(): Promise<AllowanceView | null> {
  const reply = await blockRequest("GET", "/api/cloud-allowances");
  return reply.ok ? decodeOrThrow(reply.data, allowanceView, "Could not read the allowances") : null;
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
  return decodeOrThrow(reply.data, allowanceView, "Could not save the allowance");
}

export async function clearAllowance(scope: string): Promise<AllowanceView> {
  const reply = await blockRequest("DELETE", "/api/cloud-allowances/" + pathSegment(scope), { actor: ACTOR });
  if (!reply.ok) throw blockFailure(reply, "Could not save the allowance");
  return decodeOrThrow(reply.data, allowanceView, "Could not save the allowance");
}

export async function fetchPrices(): Promise<PriceRow[]> {
  const reply = await blockRequest("GET", "/api/cloud-prices");
  if (!reply.ok) throw new Error("Could not read the prices");
  return decodeOrThrow(reply.data, object({ rows: listOfRecords(priceRow) }), "Could not read the prices").rows;
}

/** A price change answers the new rows; null when it carries none. */
const changedRows = object({ rows: leniently((value) => (Array.isArray(value) ? value : null)) });

function rowsOf(reply: { data: Record<string, unknown> }): PriceRow[] | null {
  const rows = decodeOrThrow(reply.data, changedRows, "Could not save the price").rows;
  return rows === null ? null : decodeOrThrow(rows, listOfRecords(priceRow), "Could not save the price");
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

/** The decoders of the connections' records, for rules tested on replies as they arrive. */
export const connectionDecoders = { connection, credentialStatus, allowance, effectiveAllowance, priceRate };

export const connectionsQueries = {
  list: queryOptions({ queryKey: connectionsKeys.list, queryFn: ({ signal }) => fetchConnections(signal) }),
  credential: (kind: string) =>
    queryOptions({ queryKey: connectionsKeys.credential(kind), queryFn: ({ signal }) => fetchCredentialStatus(kind, signal) }),
  localCoder: queryOptions({ queryKey: connectionsKeys.localCoder, queryFn: fetchLocalCoder }),
  allowances: queryOptions({ queryKey: connectionsKeys.allowances, queryFn: fetchAllowances }),
  prices: queryOptions({ queryKey: connectionsKeys.prices, queryFn: fetchPrices }),
};
