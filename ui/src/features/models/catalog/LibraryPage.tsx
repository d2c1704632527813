import "./catalog.css";
import { useQuery } from "@tanstack/react-query";
import { modelCatalogQueries, type LibraryModel } from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import type { Column } from "../../../components/DataTable";
import { messageOf } from "../../../lib/readers";
import { HashedFilesTable } from "./HashedFilesTable";
import { copyText, copyTooltip, formatGigabytes2, headSuffix, plural, untrackedBytes } from "./catalogRules";

const COLUMNS: Column<LibraryModel>[] = [
  {
    header: "Model",
    cell: (model) => (
      <>
        <div>{model.fileName ?? ""}</div>
        <div className="muted small">
          {formatGigabytes2(model.fileBytes) +
            " · " +
            (model.creator ?? "") +
            (model.trust ? " · " + model.trust : "") +
            headSuffix(model.head)}
        </div>
      </>
    ),
  },
  {
    header: "Copies",
    cell: (model) => (
      <ul className="plain-list">
        {model.copies.map((copy, copyIndex) => (
          <li key={copyIndex} title={copyTooltip(copy)}>
            {copyText(copy)}
          </li>
        ))}
        {!model.copies.some((copy) => copy.role === "store") && <li className="muted">No store copy</li>}
      </ul>
    ),
  },
  { header: "Used by", cell: (model) => plural(model.profiles, "profile", "profiles") },
];

export function LibraryPage() {
  const library = useQuery(modelCatalogQueries.library);
  const status = library.data;
  return (
    <div className="models-page library-page">
      <header className="page-header">
        <h1>Model library</h1>
        <p className="muted">
          Every registered model and where its copies are. A store copy is the verified backup; working copies are what providers load.
          Copies marked with ? are matched by name only.
        </p>
      </header>
      {status === undefined ? (
        library.isError ? (
          <Alert tone="error">{messageOf(library.error, "Could not load the model library.")}</Alert>
        ) : (
          <Busy label="Scanning model locations…" />
        )
      ) : (
        <>
          <div className="chip-row" aria-label="Locations">
            {status.locations.map((location, index) => (
              <span key={index} className="chip">
                {(location.role ?? "") +
                  (location.adapter === "ollama" ? " · ollama" : "") +
                  " · " +
                  (location.displayPath || location.path || "")}
              </span>
            ))}
            {status.untracked.length > 0 && (
              <span className="chip chip--warning">
                {plural(status.untracked.length, "untracked GGUF", "untracked GGUFs") +
                  " (" +
                  formatGigabytes2(untrackedBytes(status.untracked)) +
                  ")"}
              </span>
            )}
          </div>
          <HashedFilesTable
            label="Model library"
            rows={status.models}
            columns={COLUMNS}
            empty="No registered models were found in these locations."
            rowHeight={80}
          />
        </>
      )}
    </div>
  );
}
