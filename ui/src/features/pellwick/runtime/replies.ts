// The engine's runtime replies as typed values. Each operation's reply is decoded once, in the
// runtime client; the panel sees the fields below. Some replies the panel takes in its stride
// when they are missing or malformed (settings, a generation, an execution receipt); a plan,
// which the panel acts on, must be one.
import {
  decode,
  lenient,
  object,
  objectOrEmpty,
  optionalBoolean,
  listOfRecordsOrAbsent,
  optionalObject,
  optionalString,
  orElse,
  string,
  text,
  textListOrEmpty,
  unknownValue,
  listOfAll,
  type Decoded,
} from "../../../api/decode";

export const explainAnswer = object({ answer: text, citations: textListOrEmpty });
export type ExplainAnswer = Decoded<typeof explainAnswer>;

/** Anything but an object is an empty reply: the panel then shows empty parameters. */
export const generateReply = objectOrEmpty(object({ parameters: unknownValue, injectionDetected: optionalBoolean }));
export type GenerateReply = Decoded<typeof generateReply>;

export const generationSettingsReply = object({ providerId: text, model: text, reasoningMode: text });
/** What the engine answered of the shared settings; a field it left out keeps the panel's value. */
export type GenerationSettingsReply = Decoded<typeof generationSettingsReply>;
/** A save may answer nothing: the settings entered then stand. */
export const savedGenerationSettingsReply = objectOrEmpty(generationSettingsReply);

export const avatarSettingsReply = objectOrEmpty(object({ enabled: optionalBoolean }));
export type AvatarSettings = Decoded<typeof avatarSettingsReply>;

const planCommand = object({ commandId: text, risk: text, undoStrategy: text });
export type PlanCommand = Decoded<typeof planCommand>;

export const planReply = object({ id: string, state: orElse(text, ""), commands: listOfRecordsOrAbsent(planCommand) });
export type Plan = Decoded<typeof planReply>;

const receipt = object({ completed: optionalBoolean, failure: optionalString });
export const planExecutionReply = objectOrEmpty(object({ plan: optionalObject(planReply), receipt: optionalObject(receipt) }));
export type PlanExecution = Decoded<typeof planExecutionReply>;

/** A list of citations shown as texts (null as ""), or undefined where the item carries no list. */
const citationsIfListed = lenient(listOfAll(orElse(text, "")));

const explainEvent = object({ status: optionalString, message: optionalString, citations: citationsIfListed, token: optionalString });
export type ExplainEvent = Decoded<typeof explainEvent>;

/**
 * One item of the Explain stream: a status, citation or token record, or else plain answer
 * text. A bare JSON value ("42") or a record of none of those kinds is text like any other.
 */
export type ExplainItem = { kind: "event"; event: ExplainEvent } | { kind: "text"; text: string };

export function readExplainItem(item: string): ExplainItem {
  let parsed: unknown;
  try {
    parsed = JSON.parse(item);
  } catch {
    return { kind: "text", text: item };
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return { kind: "text", text: item };
  if (!("status" in parsed || "citations" in parsed || "token" in parsed)) return { kind: "text", text: item };
  const decoded = decode(parsed, explainEvent);
  return decoded.ok ? { kind: "event", event: decoded.value } : { kind: "text", text: item };
}
