// A machine's capabilities, as a worker reports them or a mesh node's hints name them: a free-form
// map, read here field by field and as leniently as the screens show it, for the System and the
// live screens alike.
import {
  decodeOr,
  decodeReply,
  listOfRecordsOrEmpty,
  mapped,
  numberOrText,
  object,
  optionalBoolean,
  optionalNumber,
  optionalObject,
  text,
  textListOrEmpty,
  unknownValue,
  type Decoded,
} from "./decode";

/** Texts of a list that show as something: null items and empty texts are left out. */
const shownTexts = mapped(textListOrEmpty, (items) => items.filter((item) => item !== ""));

const gpuDevice = object({
  deviceIndex: numberOrText,
  gpu: text,
  vramMb: optionalNumber,
  freeVramMb: optionalNumber,
  available: optionalBoolean,
});
export type GpuDevice = Decoded<typeof gpuDevice>;

const modelLane = object({ modelId: text, sampleCount: text });

const capabilityFields = object({
  machineId: text,
  cpuName: text,
  cpuCoreCount: optionalNumber,
  cpuThreadCount: optionalNumber,
  systemMemoryMb: optionalNumber,
  gpuName: text,
  gpuBackend: unknownValue,
  gpuMemoryMb: optionalNumber,
  gpuDevices: listOfRecordsOrEmpty(gpuDevice),
  languages: shownTexts,
  tools: shownTexts,
  tags: shownTexts,
  modelLanes: listOfRecordsOrEmpty(modelLane),
  maxContextTokens: optionalNumber,
});

/**
 * The capabilities; not an object → undefined (a wildcard machine). The backend is shown as any
 * value shows, but only a text one is a backend the node form can choose (`gpuBackendName`).
 */
export type Capabilities = Omit<Decoded<typeof capabilityFields>, "gpuBackend"> & { gpuBackend?: string; gpuBackendName?: string };

const capabilityRecord = mapped(capabilityFields, ({ gpuBackend, ...fields }): Capabilities => ({
  ...fields,
  gpuBackend: decodeOr(gpuBackend, text, undefined),
  gpuBackendName: typeof gpuBackend === "string" ? gpuBackend : undefined,
}));
export const capabilities = optionalObject(capabilityRecord);

/** A machine that names nothing: every field empty. */
export const NO_CAPABILITIES: Capabilities = decodeReply({}, capabilityRecord, "capabilities");

/** A value from a reply read as capabilities; undefined when it is not an object. */
export function readCapabilities(value: unknown): Capabilities | undefined {
  return decodeOr(value, capabilities, undefined);
}
