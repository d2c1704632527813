// How a failed profile action is shown: its text and, when the registry refused it, what blocks it.
import { CatalogActionError } from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { messageOf } from "../../../lib/readers";

export function ActionFailure({ error }: { error: unknown }) {
  if (error === null || error === undefined) return null;
  const blockers = error instanceof CatalogActionError ? error.blockers : [];
  return (
    <Alert tone="error">
      <p>{messageOf(error, "The request failed.")}</p>
      {blockers.length > 0 && (
        <ul>
          {blockers.map((blocker, index) => (
            <li key={index}>{blocker}</li>
          ))}
        </ul>
      )}
    </Alert>
  );
}

export function Warnings({ warnings }: { warnings: string[] }) {
  if (warnings.length === 0) return null;
  return (
    <Alert tone="warning">
      <ul>
        {warnings.map((warning, index) => (
          <li key={index}>{warning}</li>
        ))}
      </ul>
    </Alert>
  );
}
