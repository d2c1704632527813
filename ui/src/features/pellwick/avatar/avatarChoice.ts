import { useCallback, useEffect, useState } from "react";
import { decodeOr, leniently, object, listOfRecordsOrAbsent, type Decoded, objectOrEmpty } from "../../../api/decode";
import { pathSegment } from "../../../api/request";
import {
  asModelEntry,
  readAvatarKind,
  readChosenModel,
  writeAvatarKind,
  writeChosenModel,
  type AvatarKind,
  type VrmModelEntry,
} from "./storage";

function joinEngine(engineUrl: string, path: string): string {
  return engineUrl.replace(/\/+$/, "") + path;
}

export function vrmListUrl(engineUrl: string): string {
  return joinEngine(engineUrl, "/v1/avatar/vrm");
}

/** The model file's address: the file name is one path segment, whatever it holds. */
export function vrmFileUrl(engineUrl: string, filename: string): string {
  return joinEngine(engineUrl, "/v1/avatar/vrm/" + pathSegment(filename));
}

const vrmModelsReply = objectOrEmpty(object({ models: listOfRecordsOrAbsent(leniently(asModelEntry)) }));
type VrmModelsReply = Decoded<typeof vrmModelsReply>;

/** The engine's models; any failure or a reply without a list is no models. */
export async function fetchVrmModels(engineUrl: string, signal?: AbortSignal): Promise<VrmModelEntry[]> {
  try {
    const response = await fetch(vrmListUrl(engineUrl), { cache: "no-store", signal });
    if (!response.ok) return [];
    const reply: VrmModelsReply = decodeOr(await response.json(), vrmModelsReply, {});
    return (reply.models ?? []).filter((model): model is VrmModelEntry => model !== null);
  } catch {
    return [];
  }
}

/** The models of the engine at `engineUrl`, fetched again when it changes. */
export function useVrmModels(engineUrl: string): VrmModelEntry[] {
  const [models, setModels] = useState<VrmModelEntry[]>([]);
  useEffect(() => {
    const controller = new AbortController();
    let current = true;
    void fetchVrmModels(engineUrl, controller.signal).then((listed) => {
      if (current) setModels(listed);
    });
    return () => {
      current = false;
      controller.abort();
    };
  }, [engineUrl]);
  return models;
}

export interface AvatarChoice {
  kind: AvatarKind;
  model: VrmModelEntry | null;
  models: VrmModelEntry[];
  setKind: (kind: AvatarKind) => void;
  setModel: (model: VrmModelEntry) => void;
}

/**
 * The header's choice between the drawn face and a 3D model, kept in browser storage. A
 * stored model the engine no longer lists gives way to the first listed one.
 */
export function usePellwickAvatarChoice(engineUrl: string): AvatarChoice {
  const models = useVrmModels(engineUrl);
  const [kind, setKindState] = useState<AvatarKind>(readAvatarKind);
  const [model, setModelState] = useState<VrmModelEntry | null>(readChosenModel);

  const setModel = useCallback((next: VrmModelEntry) => {
    setModelState(next);
    writeChosenModel(next);
  }, []);

  useEffect(() => {
    const first = models[0];
    if (first === undefined || model === null) return;
    if (!models.some((listed) => listed.filename === model.filename)) setModel(first);
  }, [models, model, setModel]);

  const setKind = useCallback(
    (next: AvatarKind) => {
      setKindState(next);
      writeAvatarKind(next);
      // "3D" with nothing chosen yet takes the first model, so the choice shows at once.
      const first = models[0];
      if (next === "vrm" && model === null && first !== undefined) setModel(first);
    },
    [model, models, setModel],
  );

  return { kind, model, models, setKind, setModel };
}
