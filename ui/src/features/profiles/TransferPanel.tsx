import { Alert } from "../../components/Alert";
import { TextAreaField } from "../../components/Field";
import { JsonView } from "../../components/JsonView";
import { canApply } from "./profileRules";
import { useTransfer } from "./useTransfer";

export function TransferPanel() {
  const { state, busy, exportBundle, choose, send, edit } = useTransfer();
  const { error, fileName, bundle, endpointMappings, artifactPathMappings, replaceConflicts, result } = state;

  return (
    <section className="page profiles">
      <h1 className="page__title">Configuration transfer</h1>
      <p className="profiles__note">
        Move registered model identities and user profiles between Docker development and the installed app. Model files and credentials
        stay where they are; map endpoints and artifact paths for the destination. Imports preview before applying.
      </p>
      {error !== null && <Alert tone="error">{error}</Alert>}
      <div className="profiles__form">
        <button type="button" className="button" disabled={busy} onClick={exportBundle}>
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
        <TextAreaField
          label="Endpoint mappings JSON"
          controlClassName="profiles__json"
          rows={3}
          value={endpointMappings}
          onChange={(event) => edit({ endpointMappings: event.target.value })}
        />
        <TextAreaField
          label="Artifact path mappings JSON"
          controlClassName="profiles__json"
          rows={3}
          value={artifactPathMappings}
          onChange={(event) => edit({ artifactPathMappings: event.target.value })}
        />
        <label className="check">
          <input type="checkbox" checked={replaceConflicts} onChange={(event) => edit({ replaceConflicts: event.target.checked })} />{" "}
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
