import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { fetchConfigurationBundle, importConfigurationBundle } from "../../api/profiles";
import { Alert } from "../../components/Alert";
import { saveTextFile } from "../../lib/download";
import { BUNDLE_FILE_NAME, bundleFileText, canApply, importResult, parseObject, type ImportResult } from "./profileRules";
import { messageOf } from "../../lib/readers";
import { JsonView } from "../../components/JsonView";

export function TransferPanel() {
  const [error, setError] = useState<string | null>(null);
  const [fileName, setFileName] = useState<string | null>(null);
  const [bundle, setBundle] = useState<unknown>(undefined);
  const [endpointMappings, setEndpointMappings] = useState("{}");
  const [artifactPathMappings, setArtifactPathMappings] = useState("{}");
  const [replaceConflicts, setReplaceConflicts] = useState(false);
  const [result, setResult] = useState<ImportResult | null>(null);

  const exportBundle = useMutation({
    mutationFn: fetchConfigurationBundle,
    onMutate: () => setError(null),
    onSuccess: (exported) => saveTextFile(BUNDLE_FILE_NAME, bundleFileText(exported)),
    onError: (failure) => setError(messageOf(failure, "Request failed")),
  });
  const importBundle = useMutation({
    mutationFn: importConfigurationBundle,
    onSuccess: (reply) => setResult(importResult(reply)),
    onError: (failure) => setError(messageOf(failure, "Request failed")),
  });
  const busy = exportBundle.isPending || importBundle.isPending;

  async function choose(file: File | undefined) {
    setBundle(undefined);
    setResult(null);
    setError(null);
    setFileName(file?.name ?? null);
    if (file === undefined) return;
    try {
      setBundle(JSON.parse(await file.text()));
    } catch {
      setError("Selected file is not valid JSON");
    }
  }

  function send(apply: boolean) {
    setError(null);
    let mappings;
    try {
      mappings = {
        endpointMappings: parseObject(endpointMappings, "Endpoint mappings JSON"),
        artifactPathMappings: parseObject(artifactPathMappings, "Artifact path mappings JSON"),
      };
    } catch (failure) {
      setError(messageOf(failure, "Mappings must be JSON objects"));
      return;
    }
    importBundle.mutate({ bundle, apply, replaceConflicts, ...mappings });
  }

  // Any change to what the preview was made from discards it.
  const edit = (apply: () => void) => {
    apply();
    setResult(null);
  };

  return (
    <section className="page profiles">
      <h1 className="page__title">Configuration transfer</h1>
      <p className="profiles__note">
        Move registered model identities and user profiles between Docker development and the installed app. Model files and credentials
        stay where they are; map endpoints and artifact paths for the destination. Imports preview before applying.
      </p>
      {error !== null && <Alert tone="error">{error}</Alert>}
      <div className="profiles__form">
        <button type="button" className="button" disabled={busy} onClick={() => exportBundle.mutate()}>
          Export configuration bundle
        </button>
        <label className="button profiles__file">
          Import bundle
          <input
            type="file"
            accept="application/json,.json"
            className="profiles__hidden"
            onChange={(event) => void choose(event.target.files?.[0])}
          />
        </label>
      </div>
      {fileName !== null && <p className="profiles__note">Selected: {fileName}</p>}
      {bundle !== undefined && <p className="profiles__note">Bundle loaded and ready to preview.</p>}
      <div className="profiles__form profiles__form--stacked">
        <label className="field">
          <span className="field__label">Endpoint mappings JSON</span>
          <textarea
            className="field__input profiles__json"
            rows={3}
            value={endpointMappings}
            onChange={(event) => edit(() => setEndpointMappings(event.target.value))}
          />
        </label>
        <label className="field">
          <span className="field__label">Artifact path mappings JSON</span>
          <textarea
            className="field__input profiles__json"
            rows={3}
            value={artifactPathMappings}
            onChange={(event) => edit(() => setArtifactPathMappings(event.target.value))}
          />
        </label>
        <label className="check">
          <input type="checkbox" checked={replaceConflicts} onChange={(event) => edit(() => setReplaceConflicts(event.target.checked))} />{" "}
          Replace entries with matching IDs
        </label>
        <div className="profiles__actions">
          <button type="button" className="button" disabled={busy || bundle === undefined} onClick={() => send(false)}>
            Preview import
          </button>
          <button
            type="button"
            className="button button--primary"
            disabled={busy || bundle === undefined || !canApply(result, replaceConflicts)}
            onClick={() => send(true)}
          >
            Apply previewed import
          </button>
        </div>
      </div>
      {result !== null && (
        <div className="profiles__result">
          {result.errors.length > 0 && (
            <Alert tone="error" className="profiles__errors">
              {result.errors.join("\n")}
            </Alert>
          )}
          <JsonView className="profiles__json-view" label="Import result" value={result.raw} />
        </div>
      )}
    </section>
  );
}
