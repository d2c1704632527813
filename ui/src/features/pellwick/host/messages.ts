// The engine's frames on the host channel as typed values: each frame is decoded once, where
// it arrives, and its payload by what its type says it carries. A payload that is missing or
// not an object reads as one with none of its fields, as the channel always took it.
import { decode, decodeOr, leniently, object, optionalString, string, unknownValue, type Decoded, type Decoder } from "../../../api/decode";
import { recordOf } from "../../../lib/readers";

/** A field the channel reads as text whatever it holds (String of it; absent is ""). */
const asText = leniently((value) => (value === undefined || value === null ? "" : String(value)));
/** A field passed on to the page as an object, or an empty one. */
const asFields = leniently((value): { readonly [field: string]: unknown } => recordOf(value));

const hostFrame = object({
  type: string,
  /** Echoed back in a command's result as it came; only a text one answers a request of ours. */
  requestId: unknownValue,
  payload: unknownValue,
});
export type HostFrame = Decoded<typeof hostFrame>;

const challengePayload = object({ challenge: asText });
const errorPayload = object({ message: optionalString });
const highlightPayload = object({ anchorId: asText, label: asText, navigation: asFields });
const commandPayload = object({ commandId: asText, parameters: asFields, undoStrategy: unknownValue, rollbackToken: unknownValue });
export type HighlightPayload = Decoded<typeof highlightPayload>;
export type CommandPayload = Decoded<typeof commandPayload>;

/** A frame of the channel, or undefined for one that is not JSON or not a typed object (dropped). */
export function readHostFrame(data: unknown): HostFrame | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(String(data));
  } catch {
    return undefined;
  }
  return decodeOr(parsed, hostFrame, undefined);
}

// Every field decoder of a payload is lenient, so its decode cannot fail.
function payloadOf<T>(frame: HostFrame, payload: Decoder<T>): T {
  const read = decode(recordOf(frame.payload), payload);
  if (!read.ok) throw new Error("the " + frame.type + " frame could not be read: " + read.error);
  return read.value;
}

export const challengeOf = (frame: HostFrame): string => payloadOf(frame, challengePayload).challenge;
export const errorMessageOf = (frame: HostFrame): string | undefined => payloadOf(frame, errorPayload).message;
export const highlightOf = (frame: HostFrame): HighlightPayload => payloadOf(frame, highlightPayload);
export const commandOf = (frame: HostFrame): CommandPayload => payloadOf(frame, commandPayload);
