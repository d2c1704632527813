// The configuration transfer's state: the chosen bundle, the mappings as typed, and the last
// preview, which any change to what it was made from discards.
import { useMutation } from "@tanstack/react-query";
import { useReducer } from "react";
import { fetchConfigurationBundle, importConfigurationBundle, type ImportRequest, type ImportResult } from "../../api/profiles";
import { saveTextFile } from "../../lib/download";
import { messageOf } from "../../lib/readers";
import { BUNDLE_FILE_NAME, bundleFileText, parseObject } from "./profileRules";

export type TransferState = {
  error: string | null;
  fileName: string | null;
  /** The chosen file's JSON; undefined until one is read. */
  bundle: unknown;
  endpointMappings: string;
  artifactPathMappings: string;
  replaceConflicts: boolean;
  result: ImportResult | null;
};

type Edit = Partial<Pick<TransferState, "endpointMappings" | "artifactPathMappings" | "replaceConflicts">>;

type TransferEvent =
  | { kind: "failed"; error: string | null }
  | { kind: "chosen"; fileName: string | null }
  | { kind: "read"; bundle: unknown }
  | { kind: "edited"; edit: Edit }
  | { kind: "answered"; result: ImportResult };

const START: TransferState = {
  error: null,
  fileName: null,
  bundle: undefined,
  endpointMappings: "{}",
  artifactPathMappings: "{}",
  replaceConflicts: false,
  result: null,
};

function transferStep(state: TransferState, event: TransferEvent): TransferState {
  switch (event.kind) {
    case "failed":
      return { ...state, error: event.error };
    case "chosen":
      return { ...state, bundle: undefined, result: null, error: null, fileName: event.fileName };
    case "read":
      return { ...state, bundle: event.bundle };
    case "edited":
      return { ...state, ...event.edit, result: null };
    case "answered":
      return { ...state, result: event.result };
  }
}

/** What "Preview import" (apply false) or "Apply previewed import" sends; a failure names the mapping that is no object. */
function importRequest(state: TransferState, apply: boolean): ImportRequest {
  return {
    bundle: state.bundle,
    apply,
    replaceConflicts: state.replaceConflicts,
    endpointMappings: parseObject(state.endpointMappings, "Endpoint mappings JSON"),
    artifactPathMappings: parseObject(state.artifactPathMappings, "Artifact path mappings JSON"),
  };
}

export function useTransfer() {
  const [state, dispatch] = useReducer(transferStep, START);
  const fail = (error: string | null) => dispatch({ kind: "failed", error });

  const exportBundle = useMutation({
    mutationFn: fetchConfigurationBundle,
    onMutate: () => fail(null),
    onSuccess: (exported) => saveTextFile(BUNDLE_FILE_NAME, bundleFileText(exported)),
    onError: (failure) => fail(messageOf(failure, "Request failed")),
  });
  const importBundle = useMutation({
    mutationFn: importConfigurationBundle,
    onSuccess: (result) => dispatch({ kind: "answered", result }),
    onError: (failure) => fail(messageOf(failure, "Request failed")),
  });

  async function choose(file: File | undefined) {
    dispatch({ kind: "chosen", fileName: file?.name ?? null });
    if (file === undefined) return;
    try {
      dispatch({ kind: "read", bundle: JSON.parse(await file.text()) });
    } catch {
      fail("Selected file is not valid JSON");
    }
  }

  function send(apply: boolean) {
    fail(null);
    let request;
    try {
      request = importRequest(state, apply);
    } catch (failure) {
      fail(messageOf(failure, "Mappings must be JSON objects"));
      return;
    }
    importBundle.mutate(request);
  }

  return {
    state,
    busy: exportBundle.isPending || importBundle.isPending,
    exportBundle: () => exportBundle.mutate(),
    choose,
    send,
    edit: (edit: Edit) => dispatch({ kind: "edited", edit }),
  };
}
