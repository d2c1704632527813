import "./catalog.css";
import { useQuery } from "@tanstack/react-query";
import { modelCatalogQueries, type ModelFile } from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import type { Column } from "../../../components/DataTable";
import { messageOf } from "../../../lib/readers";
import { HashedFilesTable } from "./HashedFilesTable";
import { formatGibibytes, headBadge, plural } from "./catalogRules";

const COLUMNS: Column<ModelFile>[] = [
  {
    header: "File",
    cell: (file) => (
      <>
        <div>{file.fileName ?? ""}</div>
        <div className="muted small">{"sha256 " + (file.sha256 ?? "").slice(0, 16) + "… · " + formatGibibytes(file.fileBytes)}</div>
        {file.legacyNames.length > 0 && (
          <div className="muted small" title={file.legacyNames.join(", ")}>
            {plural(file.legacyNames.length, "old name", "old names")}
          </div>
        )}
      </>
    ),
  },
  {
    header: "What it is",
    cell: (file) => (
      <>
        <div>
          <span className="chip">{headBadge(file.head)}</span> {file.architectureClass ?? ""} {file.quant ?? ""}
        </div>
        <div className="muted small">{(file.creator ?? "") + (file.trust ? " · " + file.trust : "")}</div>
        {file.originRepo && <div className="muted small">{file.originRepo}</div>}
      </>
    ),
  },
  {
    header: "Locations",
    cell: (file) => (
      <>
        {file.workingPath && <div className="small">{"Working: " + file.workingPath}</div>}
        <div className="small">{file.archivePath ? "Archive: " + file.archivePath : "No verified archive"}</div>
      </>
    ),
  },
];

export function FilesPage() {
  // Loaded once per visit: no refetch while the tab stays open.
  const files = useQuery(modelCatalogQueries.files);
  return (
    <div className="models-page files-page">
      <header className="page-header">
        <h1>Model files</h1>
        <p className="muted">
          Each file is identified by its SHA-256. The name states the creator, whether it carries an MTP head, and the first 8 characters of
          the hash. Read-only; use the Catalog to retire or repoint a profile.
        </p>
      </header>
      {files.data === undefined ? (
        files.isError ? (
          <Alert tone="error">{messageOf(files.error, "Could not load model files.")}</Alert>
        ) : (
          <Busy label="Loading model files…" />
        )
      ) : (
        <HashedFilesTable
          label="Model files"
          rows={files.data}
          columns={COLUMNS}
          empty="No model files are registered yet."
          rowHeight={90}
        />
      )}
    </div>
  );
}
