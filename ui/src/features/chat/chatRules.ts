// The rules of the agent pages: chat addresses and sessions, the chat model selector, the
// launch profiles with their command, run line and link, and the laboratory design.
import type { ChatSelection, LocalModelConfiguration } from "../../api/chat";
import { readJsonObject } from "../../lib/json";
import { isRecord } from "../../lib/readers";

// ---- chat ----

const SESSION = /^session-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** The session id when it has the one accepted form, else null. */
export function chatSession(value: string | null): string | null {
  return value !== null && SESSION.test(value) ? value : null;
}

/** What the chat frame opens: the session's page under the address, or the address itself. */
export function chatFrameUrl(address: string, session: string | null): string {
  if (session === null) return address;
  return address.replace(/\/+$/, "") + "/corvane-chat/open?" + new URLSearchParams({ session }).toString();
}

/**
 * The chat frames show a page of another origin (the local services' chat): it runs, posts
 * its forms, keeps its own origin and opens links in the browser, but it cannot navigate the
 * window it sits in away from the workbench.
 */
export const CHAT_FRAME_SANDBOX = "allow-scripts allow-forms allow-same-origin allow-popups allow-popups-to-escape-sandbox";

type CloudChatModel = { id: string; label: string };
export const CLOUD_CHAT_MODELS: [CloudChatModel, ...CloudChatModel[]] = [
  { id: "deepseek-v4-flash", label: "DeepSeek V4 Flash" },
  { id: "deepseek-v4-pro", label: "DeepSeek V4 Pro" },
];

const PROVIDER_NAMES: Record<string, string> = {
  "llama-server": "llama-server",
  "lm-studio": "LM Studio",
  ollama: "Ollama",
  tressolan: "Tressolan",
};

export function providerName(provider: string | undefined): string {
  const id = provider ?? "";
  return PROVIDER_NAMES[id] ?? id;
}

export function selectionValue(selection: ChatSelection | null): string {
  if (selection === null) return "";
  return selection.provider === "deepseek" ? "deepseek:" + selection.model : "local:" + selection.modelConfigurationId;
}

/** A selector value as the selection it posts: split at the first ":", the rest kept whole. */
export function parseSelection(value: string): ChatSelection {
  const colon = value.indexOf(":");
  const head = colon < 0 ? value : value.slice(0, colon);
  const rest = colon < 0 ? "" : value.slice(colon + 1);
  return head === "deepseek" ? { provider: "deepseek", model: rest } : { provider: "local", modelConfigurationId: rest };
}

// ---- launch ----

export type LaunchKind = "claude" | "codex" | "rez";

export const LAUNCH_KINDS: { id: LaunchKind; label: string; hint: string }[] = [
  { id: "claude", label: "Claude Code", hint: "Terminal agent with DeepSeek" },
  { id: "codex", label: "Codex (Gullivane)", hint: "Terminal agent with DeepSeek" },
  { id: "rez", label: "REZ", hint: "Web chat: DeepSeek cloud or your local models" },
];

export type LaunchProfile = {
  id: string;
  corvane: LaunchKind;
  clientName: string;
  label: string;
  description: string;
  defaultEffort: string;
  models: string[];
};

export const LAUNCH_PROFILES: LaunchProfile[] = [
  {
    id: "claude-deepseek-pro",
    corvane: "claude",
    clientName: "Claude Code",
    label: "Claude · DeepSeek Pro",
    description: "Deep reasoning — max thinking budget by default",
    defaultEffort: "max",
    models: ["deepseek-v4-pro", "deepseek-v4-pro[1m]"],
  },
  {
    id: "gullivane-deepseek-pro",
    corvane: "codex",
    clientName: "Gullivane",
    label: "Gullivane · DeepSeek Pro",
    description: "Gullivane interactive agent with DeepSeek Pro",
    defaultEffort: "max",
    models: ["deepseek-v4-pro"],
  },
  {
    id: "gullivane-deepseek-flash",
    corvane: "codex",
    clientName: "Gullivane",
    label: "Gullivane · DeepSeek Flash",
    description: "Gullivane interactive agent with DeepSeek Flash",
    defaultEffort: "medium",
    models: ["deepseek-v4-flash"],
  },
  {
    id: "claude-deepseek-flash",
    corvane: "claude",
    clientName: "Claude Code",
    label: "Claude · DeepSeek Flash",
    description: "Fast — medium thinking budget by default",
    defaultEffort: "medium",
    models: ["deepseek-v4-flash"],
  },
  {
    id: "rez-deepseek-pro",
    corvane: "rez",
    clientName: "Corvane",
    label: "Corvane · DeepSeek Pro",
    description: "Native REZ GUI — configure/select DeepSeek Pro inside REZ",
    defaultEffort: "max",
    models: ["deepseek-v4-pro"],
  },
  {
    id: "rez-deepseek-flash",
    corvane: "rez",
    clientName: "Corvane",
    label: "Corvane · DeepSeek Flash",
    description: "Native REZ GUI — configure/select DeepSeek Flash inside REZ",
    defaultEffort: "medium",
    models: ["deepseek-v4-flash"],
  },
];

export const EFFORT_LEVELS: { id: string; description: string }[] = [
  { id: "low", description: "minimal thinking — fastest" },
  { id: "medium", description: "standard budget" },
  { id: "high", description: "more thinking" },
  { id: "xhigh", description: "heavy thinking" },
  { id: "max", description: "deep reasoning" },
];

/** The developer folder the launch page starts in (WSL form). */
export const DEFAULT_WORKING_FOLDER = "/home/corvane/dev";

export function profilesOf(kind: LaunchKind): LaunchProfile[] {
  return LAUNCH_PROFILES.filter((profile) => profile.corvane === kind);
}

export function modelLabel(model: string): string {
  return model === "deepseek-v4-pro[1m]" ? model + " — 1M context" : model;
}

export function localConfigurationText(configuration: LocalModelConfiguration): string {
  const name = configuration.label || configuration.model || "";
  return name + " (" + (configuration.provider ?? "") + ")" + (configuration.resident === true ? " · loaded" : "");
}

export type LaunchChoice = { profile: string; effort: string; model: string; folder: string; shellOnly: boolean };

export function agentCommand({ profile, effort, model }: Pick<LaunchChoice, "profile" | "effort" | "model">): string {
  const words = ["corvane", "providers", "launch", profile];
  if (effort !== "") words.push("--effort", effort);
  if (model !== "") words.push("--model", model);
  return words.join(" ");
}

/** The folder in single quotes, each quote inside it closed, escaped and reopened. */
export function quoteFolder(folder: string): string {
  return "'" + folder.trim().replace(/'/g, "'\\''") + "'";
}

export function runLine(choice: LaunchChoice): string {
  const blank = choice.folder.trim() === "";
  if (choice.shellOnly) return blank ? "cd ~" : "cd " + quoteFolder(choice.folder);
  const command = agentCommand(choice);
  return blank ? command : "cd " + quoteFolder(choice.folder) + " && " + command;
}

export function launchLink(choice: LaunchChoice): string {
  const query = new URLSearchParams({ profile: choice.profile });
  if (choice.effort !== "") query.set("effort", choice.effort);
  if (choice.model !== "") query.set("model", choice.model);
  if (choice.folder.trim() !== "") query.set("cwd", choice.folder.trim());
  if (choice.shellOnly) query.set("shell", "1");
  return "corvane-launch://launch?" + query.toString();
}

// ---- laboratory ----

export type LaboratoryRole = { id: string; label: string; model: string; purpose: string };
export type LaboratoryDesign = { name: string; objective: string; verifier: string; stopRules: string; roles: LaboratoryRole[] };

export const DRAFT_KEY = "corvane-laboratory-draft";

export function defaultDesign(): LaboratoryDesign {
  return {
    name: "Untitled Corvane design",
    objective: "",
    verifier: "Run the focused tests and inspect the bounded diff.",
    stopRules: "Stop on missing verification, unsafe scope, or repeated failure.",
    roles: [
      { id: "sol", label: "Sol", model: "frontier-planner", purpose: "Architecture and strategy" },
      { id: "terra", label: "Terra", model: "task-structurer", purpose: "Typed task decomposition" },
      { id: "luna", label: "Luna", model: "bounded-worker", purpose: "Verified bounded execution" },
    ],
  };
}

const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);

/** The stored draft over the defaults, key by key; anything unreadable is the default. */
export function loadDraft(stored: string | null): LaboratoryDesign {
  const design = defaultDesign();
  const data = readJsonObject(stored);
  if (data === null || !Array.isArray(data.roles)) return design;
  const roles = data.roles.filter(isRecord).map((role, index) => ({
    id: textOr(role.id, "role-" + (index + 1)),
    label: textOr(role.label, ""),
    model: textOr(role.model, ""),
    purpose: textOr(role.purpose, ""),
  }));
  if (roles.length === 0) return design;
  return {
    name: textOr(data.name, design.name),
    objective: textOr(data.objective, design.objective),
    verifier: textOr(data.verifier, design.verifier),
    stopRules: textOr(data.stopRules, design.stopRules),
    roles,
  };
}

/** A new role's id: the smallest free "role-{n}" from the count of roles after adding. */
export function newRoleId(roles: LaboratoryRole[]): string {
  const taken = new Set(roles.map((role) => role.id));
  let n = roles.length + 1;
  while (taken.has("role-" + n)) n += 1;
  return "role-" + n;
}

const filled = (text: string) => text.trim() !== "";

export function designChecks(design: LaboratoryDesign): { label: string; passed: boolean }[] {
  return [
    { label: "Design has a name", passed: filled(design.name) },
    { label: "Objective is defined", passed: filled(design.objective) },
    {
      label: "Every role has a model",
      passed: design.roles.length > 0 && design.roles.every((role) => filled(role.label) && filled(role.model)),
    },
    { label: "Verifier is explicit", passed: filled(design.verifier) },
    { label: "Stop rules are explicit", passed: filled(design.stopRules) },
  ];
}

export function designFileName(name: string): string {
  return (
    name
      .trim()
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-") + ".json"
  );
}

export function designFileContents(design: LaboratoryDesign): string {
  return JSON.stringify({ version: 1, kind: "corvane-design", design }, null, 2);
}
