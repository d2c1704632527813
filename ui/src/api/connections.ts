// The cloud providers' local-API calls: connections and their models, the per-provider keys in
// the services' credential storage, the provider-service restart, delegated coding, spend
// allowances and model prices. Each reply is decoded here, once; a reply that does not decode
// fails its load with the screen's own sentence and what was wrong.
import { queryOptions } from "@tanstack/react-query";
import { ApiError, apiCall, pathSegment, replyError, wording, type ApiReply } from "./request";
import {
  decode,
  leniently,
  listOfRecords,
  listOfRecordsOrEmpty,
  mapped,
  object,
  optionalBoolean,
  optionalNumber,
  text,
  textListOrEmpty,
  optionalObject,
  unknownValue,
  type Decoded,
  type Decoder,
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

// --- connections ----------------------------------------------------------------------

const connectionList = mapped(object({ connections: listOfRecords(connection) }), (reply) => reply.connections);

export function fetchConnections(signal?: AbortSignal): Promise<Connection[]> {
  return apiCall("/api/admin/connections", { signal, decode: connectionList, fallback: "Failed to load connections" });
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
  await apiCall("/api/admin/connections", { method: "POST", body, decode: unknownValue, fallback: "Failed to save connection" });
}

export async function deleteConnection(id: string): Promise<void> {
  await apiCall("/api/admin/connections/" + pathSegment(id), {
    method: "DELETE",
    decode: unknownValue,
    fallback: "Failed to delete connection",
  });
}

/** A verification's outcome; a 2xx reply whose `ok` is not true is a failure too. */
export type Verification = { ok: true; modelCount: number } | { ok: false; message: string };

const VERIFICATION_FAILED = "Verification failed";

const verification = leniently((value): Verification =>
  isRecord(value) && value.ok === true
    ? { ok: true, modelCount: Array.isArray(value.models) ? value.models.length : 0 }
    : { ok: false, message: replyError(value) ?? VERIFICATION_FAILED },
);

export async function verifyConnection(id: string): Promise<Verification> {
  try {
    return await apiCall("/api/admin/connections/" + pathSegment(id) + "/verify", {
      method: "POST",
      decode: verification,
      fallback: VERIFICATION_FAILED,
      refused: wording.errorOrReason,
    });
  } catch (failure) {
    // A refused verification is an outcome the drawer shows, not a failure of its own.
    if (failure instanceof ApiError) return { ok: false, message: failure.message };
    throw failure;
  }
}

/** Silent: the drawer reloads afterwards and shows the state the server kept. */
export async function setConnectionModel(id: string, modelId: string, enabled: boolean): Promise<void> {
  await apiCall("/api/admin/connections/" + pathSegment(id) + "/models/" + pathSegment(modelId), {
    method: "POST",
    body: { enabled },
    decode: unknownValue,
    fallback: "Failed to change the model",
    whenRefused: { value: undefined },
  });
}

// --- keys and the provider-service restart ----------------------------------------------

export function fetchCredentialStatus(kind: string, signal?: AbortSignal): Promise<CredentialStatus> {
  return apiCall("/api/provider-credentials/" + pathSegment(kind), {
    signal,
    decode: credentialStatus,
    fallback: "Failed to read the key status",
  });
}

export type KeyChange = { message: string | null; restartRequired: boolean };

const keyChange = leniently((value): KeyChange => ({
  message: isRecord(value) && typeof value.message === "string" && value.message.trim() !== "" ? value.message : null,
  restartRequired: isRecord(value) && value.restartRequired === true,
}));

/** Stores a key; the key goes into this one request body and nowhere else. */
export function saveProviderKey(kind: string, apiKey: string): Promise<KeyChange> {
  return apiCall("/api/provider-credentials/" + pathSegment(kind), {
    method: "POST",
    body: { apiKey },
    decode: keyChange,
    fallback: "Failed to save API key",
  });
}

export function removeProviderKey(kind: string): Promise<KeyChange> {
  return apiCall("/api/provider-credentials/" + pathSegment(kind), {
    method: "DELETE",
    decode: keyChange,
    fallback: "Failed to remove the API key",
  });
}

const restartRefusal = object({
  error: text,
  providers: listOfRecordsOrEmpty(object({ reason: text, activeJobIds: textListOrEmpty })),
});
/** The restart's reply: that it went through, or why not (the screen reads a refusal's status and its 409 reasons). */
export type RestartReply = { ok: true } | ({ ok: false; status: number; failure?: string } & Decoded<typeof restartRefusal>);

export function restartReplyOf(reply: ApiReply): RestartReply {
  if (reply.ok) return { ok: true };
  // Never fails: a refusal whose body is unreadable still has its status.
  const refusal = decode(isRecord(reply.data) ? reply.data : {}, restartRefusal);
  return { ok: false, status: reply.status, failure: reply.failure, ...(refusal.ok ? refusal.value : { providers: [] }) };
}

export async function resetProviderServices(services: string[], force: boolean): Promise<RestartReply> {
  try {
    await apiCall("/api/provider-services/reset", {
      method: "POST",
      body: force ? { services, force: true } : { services },
      decode: unknownValue,
      fallback: "Failed to restart REZ",
    });
    return { ok: true };
  } catch (failure) {
    // A refusal is read, not thrown: a 409 names the jobs the restart would stop.
    if (failure instanceof ApiError) return restartReplyOf(failure.reply);
    throw failure;
  }
}

// --- delegated coding, allowances and prices -------------------------------------------
// The blocks read a 2xx body that is no object as an empty one.

export function fetchLocalCoder(): Promise<LocalCoderView | null> {
  return apiCall<LocalCoderView | null>("/api/local-coder", {
    decode: localCoderView,
    bodyAsObject: true,
    fallback: "Could not read delegated coding",
    whenRefused: { value: null },
  });
}

export function setCloudProvider(provider: string, model: string): Promise<LocalCoderView> {
  return apiCall("/api/local-coder/cloud-provider", {
    method: "PUT",
    body: { provider, model, actor: ACTOR },
    decode: localCoderView,
    bodyAsObject: true,
    fallback: "Could not choose this provider for delegated coding",
  });
}

export function fetchAllowances(): Promise<AllowanceView | null> {
  return apiCall<AllowanceView | null>("/api/cloud-allowances", {
    decode: allowanceView,
    bodyAsObject: true,
    fallback: "Could not read the allowances",
    whenRefused: { value: null },
  });
}

/** Sends only the limits given, each a finite number from 0. */
export function saveAllowance(scope: string, limits: Limits): Promise<AllowanceView> {
  const body: Record<string, unknown> = {};
  for (const key of ["perJobUsd", "dailyUsd", "monthlyUsd"] as const) {
    const value = limits[key];
    if (typeof value === "number" && Number.isFinite(value) && value >= 0) body[key] = value;
  }
  return apiCall("/api/cloud-allowances/" + pathSegment(scope), {
    method: "PUT",
    body: { ...body, actor: ACTOR },
    decode: allowanceView,
    bodyAsObject: true,
    fallback: "Could not save the allowance",
  });
}

export function clearAllowance(scope: string): Promise<AllowanceView> {
  return apiCall("/api/cloud-allowances/" + pathSegment(scope), {
    method: "DELETE",
    body: { actor: ACTOR },
    decode: allowanceView,
    bodyAsObject: true,
    fallback: "Could not save the allowance",
  });
}

const priceRows = listOfRecords(priceRow);
const priceList = mapped(object({ rows: priceRows }), (reply) => reply.rows);

export function fetchPrices(): Promise<PriceRow[]> {
  return apiCall("/api/cloud-prices", {
    decode: priceList,
    bodyAsObject: true,
    fallback: "Could not read the prices",
    refused: wording.fallbackOnly,
  });
}

/** A price change answers the new rows, read as a list of their own; null when it carries none. */
const changedRows: Decoder<PriceRow[] | null> = (value) => {
  const rows = isRecord(value) ? value.rows : undefined;
  return Array.isArray(rows) ? priceRows(rows, "") : { ok: true, value: null };
};

/** Saves one flat rate; resolves to the new rows (null when the reply carries none). */
export function savePrice(price: NewPrice): Promise<PriceRow[] | null> {
  const usdPerMillion: Record<string, number> = { input: price.input, output: price.output };
  if (price.cachedInput !== undefined) usdPerMillion.cachedInput = price.cachedInput;
  return apiCall("/api/cloud-prices", {
    method: "PUT",
    body: {
      provider: price.provider,
      model: price.model,
      sourceUrl: price.sourceUrl,
      sourceDate: price.sourceDate,
      rates: [{ id: "flat", label: "Flat", usdPerMillion }],
      actor: ACTOR,
    },
    decode: changedRows,
    bodyAsObject: true,
    fallback: "Could not save the price",
  });
}

export function clearPrice(provider: string, model: string): Promise<PriceRow[] | null> {
  return apiCall("/api/cloud-prices", {
    method: "DELETE",
    body: { provider, model, actor: ACTOR },
    decode: changedRows,
    bodyAsObject: true,
    fallback: "Could not save the price",
  });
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
