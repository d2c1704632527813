// The connections screen's fixed presets, its texts and the decisions it makes, apart from
// React so each can be checked on its own.
import {
  RUNTIMES,
  type Allowance,
  type AllowanceView,
  type CoderEntry,
  type Connection,
  type CredentialStatus,
  type EffectiveAllowance,
  type KeyChange,
  type Limits,
  type LocalCoderView,
  type PriceRate,
  type RestartReply,
  type RuntimeName,
} from "../../../api/connections";

export interface ProviderPreset {
  kind: string;
  label: string;
  description: string;
  keyEnv: string;
  baseUrl: string;
}

export const PROVIDER_PRESETS: ProviderPreset[] = [
  {
    kind: "anthropic",
    label: "Anthropic",
    description: "Claude models — Opus, Sonnet, Haiku",
    keyEnv: "ANTHROPIC_API_KEY",
    baseUrl: "https://api.anthropic.com",
  },
  {
    kind: "openai",
    label: "OpenAI",
    description: "GPT-5, GPT-4o, o4-mini, and more",
    keyEnv: "OPENAI_API_KEY",
    baseUrl: "https://api.openai.com/v1",
  },
  {
    kind: "deepseek",
    label: "DeepSeek",
    description: "DeepSeek V4 Flash / Pro via Anthropic-compatible API",
    keyEnv: "DEEPSEEK_API_KEY",
    baseUrl: "https://api.deepseek.com/anthropic",
  },
  {
    kind: "google",
    label: "Google",
    description: "Gemini models via Generative Language API",
    keyEnv: "GOOGLE_API_KEY",
    baseUrl: "https://generativelanguage.googleapis.com",
  },
  {
    kind: "groq",
    label: "Groq",
    description: "Fast inference for Llama, Mixtral, and more",
    keyEnv: "GROQ_API_KEY",
    baseUrl: "https://api.groq.com/openai",
  },
  {
    kind: "together",
    label: "Together AI",
    description: "Open-source models at scale",
    keyEnv: "TOGETHER_API_KEY",
    baseUrl: "https://api.together.xyz/v1",
  },
  {
    kind: "fireworks",
    label: "Fireworks AI",
    description: "Fast, serverless model inference",
    keyEnv: "FIREWORKS_API_KEY",
    baseUrl: "https://api.fireworks.ai/inference",
  },
  {
    kind: "openai-compat",
    label: "OpenAI Compatible",
    description: "Any OpenAI-compatible API (LM Studio, Ollama remote, etc.)",
    keyEnv: "OPENAI_COMPAT_API_KEY",
    baseUrl: "http://127.0.0.1:1234/v1",
  },
];

export function presetOf(kind: string): ProviderPreset | undefined {
  return PROVIDER_PRESETS.find((preset) => preset.kind === kind);
}

export const DEEPSEEK = "deepseek";

/** The connection the page uses for a provider: its first. */
export function connectionFor(connections: Connection[], kind: string): Connection | undefined {
  return connections.find((connection) => connection.providerId === kind);
}

export type StatusTone = "grey" | "amber" | "green" | "cyan";

export function cardStatus(connection: Connection | undefined): { text: string; tone: StatusTone } {
  if (connection === undefined) return { text: "Not configured", tone: "grey" };
  if (connection.enabled !== true) return { text: "Disabled", tone: "amber" };
  const models = connection.models.length;
  return models > 0 ? { text: models + " models", tone: "green" } : { text: "Configured", tone: "cyan" };
}

/** The card's key line, or null when it has none. */
export function keyLine(connection: Connection | undefined, status: CredentialStatus | undefined): string | null {
  const stored = status?.configured === true;
  if (connection !== undefined && connection.apiKeyEnv !== undefined && connection.apiKeyEnv !== "") {
    return stored ? "API key saved" : "$" + connection.apiKeyEnv;
  }
  return stored ? "API key saved" : null;
}

// --- keys and the restart of the chat runtimes -----------------------------------------

export const KEY_SAVED_RESTART = "Key saved. Click Apply to REZ to use it.";

/** What a key save says, and whether it leaves a restart pending. */
export function keySavedOutcome(kind: string, change: KeyChange): { message: string; restartPending: boolean } {
  if (kind === DEEPSEEK && change.restartRequired) return { message: KEY_SAVED_RESTART, restartPending: true };
  return { message: change.message ?? "API key saved to OS-protected storage.", restartPending: false };
}

/** The runtimes the status reports as running without the stored key. */
export function runtimesWithoutKey(status: CredentialStatus | undefined): RuntimeName[] {
  return RUNTIMES.filter((name) => status?.runtime?.[name] === false);
}

export const RUNTIME_LABELS: Record<RuntimeName, string> = { rez: "REZ", "rez-manual": "REZ chat", "rez-isolated": "REZ (isolated)" };

export function runtimeState(status: CredentialStatus | undefined, name: RuntimeName): string {
  const value = status?.runtime?.[name];
  if (value === true) return "has key";
  if (value === false) return "running without the key";
  return "not running";
}

/**
 * "Apply to REZ" is for a key that is not in use yet: a restart asked for by a key change, or
 * a stored key that some running runtime lacks. A stored key every runtime already uses has
 * nothing to apply.
 */
export function applyEnabled(state: { restarting: boolean; pending: boolean; status: CredentialStatus | undefined }): boolean {
  const keyStored = state.status?.configured === true;
  return !state.restarting && (state.pending || (keyStored && runtimesWithoutKey(state.status).length > 0));
}

export function servicesToReset(pending: boolean, status: CredentialStatus | undefined): string[] {
  return pending ? ["rez-manual"] : runtimesWithoutKey(status);
}

export type RestartOutcome = { kind: "done" } | { kind: "confirm"; question: string } | { kind: "error"; message: string };

/** Reads the restart's reply: done, a question before forcing it, or an error text. */
export function restartOutcome(reply: RestartReply): RestartOutcome {
  if (reply.ok) return { kind: "done" };
  if (reply.status === 409) {
    const busy = reply.providers.filter((entry) => entry.reason === "jobs_in_flight");
    if (busy.length > 0) {
      const ids = busy.flatMap((entry) => entry.activeJobIds);
      const count = ids.length > 0 ? ids.length : busy.length;
      return {
        kind: "confirm",
        question: count + " job(s) are running" + (ids.length > 0 ? " (" + ids.join(", ") + ")" : "") + ". Restart anyway?",
      };
    }
    if (reply.providers.some((entry) => entry.reason === "not_started_by_this_corvane")) {
      return { kind: "error", message: "REZ is running but was not started by this Corvane; restart it where it was started." };
    }
  }
  if (reply.error !== undefined && reply.error.trim() !== "") return { kind: "error", message: reply.error };
  if (reply.status > 0) return { kind: "error", message: "HTTP " + reply.status };
  return { kind: "error", message: reply.failure ?? "Failed to restart REZ" };
}

// --- spend allowances -------------------------------------------------------------------

const DECIMAL = /^(?:\d+(?:\.\d*)?|\.\d+)$/;

/** A typed limit: a plain decimal number from 0, else not filled (undefined). */
export function parseLimit(text: string): number | undefined {
  const trimmed = text.trim();
  if (!DECIMAL.test(trimmed)) return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : undefined;
}

export type LimitFields = { perJob: string; daily: string; monthly: string };

export function filledLimits(fields: LimitFields): Limits {
  const limits: Limits = {};
  const perJob = parseLimit(fields.perJob);
  const daily = parseLimit(fields.daily);
  const monthly = parseLimit(fields.monthly);
  if (perJob !== undefined) limits.perJobUsd = perJob;
  if (daily !== undefined) limits.dailyUsd = daily;
  if (monthly !== undefined) limits.monthlyUsd = monthly;
  return limits;
}

function limitValue(value: number | undefined): number | null {
  return value !== undefined && value >= 0 ? value : null;
}

export function ownAllowance(allowances: Allowance[], scope: string): Allowance | undefined {
  return allowances.find((entry) => entry.scope === scope);
}

/** What applies to a provider when it has no allowance of its own; the all-providers scope has none. */
export function effectiveAllowanceOf(view: AllowanceView, scope: string): EffectiveAllowance | undefined {
  return scope === "all" ? undefined : view.effective[scope];
}

/** The coder view's entry for a provider, when it lists one. */
export function coderEntry(view: LocalCoderView | null | undefined, kind: string): CoderEntry | undefined {
  return view?.providers.find((entry) => entry.id === kind);
}

/** The allowance text of a scope: its own allowance, else (for a provider) the effective one. */
export function allowanceText(own: Allowance | undefined, effective: EffectiveAllowance | undefined): string {
  const shown = own ?? effective;
  const parts: string[] = [];
  if (shown !== undefined) {
    const perJob = limitValue(shown.perJobUsd);
    const daily = limitValue(shown.dailyUsd);
    const monthly = limitValue(shown.monthlyUsd);
    if (perJob !== null) parts.push("$" + perJob.toFixed(2) + " per job");
    if (daily !== null) parts.push("$" + daily.toFixed(2) + " per day");
    if (monthly !== null) parts.push("$" + monthly.toFixed(2) + " per month");
  }
  if (parts.length === 0) return "No allowance set: each paid job needs a one-use approval.";
  const inherited = own === undefined && effective?.source === "all" ? "Using the all-providers default: " : "";
  return inherited + parts.join(", ") + ". Over a limit a job waits for a one-use approval.";
}

// --- prices -----------------------------------------------------------------------------

/** "{label}: in ${input}, cached ${cachedInput}, out ${output}", the rates joined by " · ". */
export function ratesText(rates: PriceRate[]): string {
  return rates
    .map((rate) => {
      const usd = rate.usdPerMillion ?? {};
      const cached = usd.cachedInput !== undefined ? ", cached $" + usd.cachedInput : "";
      return (rate.label ?? rate.id ?? "Rate") + ": in $" + (usd.input ?? "—") + cached + ", out $" + (usd.output ?? "—");
    })
    .join(" · ");
}

/** A source address as shown: without its scheme, at most 48 characters. */
export function sourceLinkText(href: string): string {
  return href.replace(/^https?:\/\//i, "").slice(0, 48);
}
