import "./catalog.css";
import { useQuery } from "@tanstack/react-query";
import { fetchModelFiles, modelCatalogKeys } from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { VirtualTable } from "../../../components/VirtualRows";
import { toText } from "../../../lib/text";
import { formatGibibytes, headBadge, plural } from "./catalogRules";
import { messageOf, stringOf } from "../../../lib/readers";

export function FilesPage() {
  // Loaded once per visit: no refetch while the tab stays open.
  const files = useQuery({ queryKey: modelCatalogKeys.files, queryFn: fetchModelFiles, staleTime: Infinity, gcTime: 0 });
  return (
    <div className="models-page files-page">
      <header className="page-header">
        <h1>Model files</h1>
        <p className="muted">
          Each file is identified by its SHA-256. The name states the creator, whether it carries an MTP head, and the first 8 characters of the hash.
          Read-only; use the Catalog to retire or repoint a profile.
        </p>
      </header>
      {files.data === undefined ? (
        files.isError ? (
          <Alert tone="error">{messageOf(files.error, "Could not load model files.")}</Alert>
        ) : (
          <Busy label="Loading model files…" />
        )
      ) : files.data.length === 0 ? (
        <p className="muted">No model files are registered yet.</p>
      ) : (
        <VirtualTable
          className="data-table"
          label="Model files"
          count={files.data.length}
          rowHeight={90}
          scrollerClassName="virtual-rows__scroller--tall"
          rowKey={(index) => stringOf(files.data[index]!.sha256) || String(index)}
          head={
            <tr>
              <th>File</th>
              <th>What it is</th>
              <th>Locations</th>
            </tr>
          }
          render={(index) => {
            const file = files.data[index]!;
              const legacy = Array.isArray(file.legacyNames) ? file.legacyNames.map((name) => toText(name)) : [];
              const archive = stringOf(file.archivePath);
              return (
                <>
                  <td>
                    <div>{toText(file.fileName)}</div>
                    <div className="muted small">{"sha256 " + stringOf(file.sha256).slice(0, 16) + "… · " + formatGibibytes(file.fileBytes)}</div>
                    {legacy.length > 0 && (
                      <div className="muted small" title={legacy.join(", ")}>
                        {plural(legacy.length, "old name", "old names")}
                      </div>
                    )}
                  </td>
                  <td>
                    <div>
                      <span className="chip">{headBadge(file.head)}</span> {toText(file.architectureClass)} {toText(file.quant)}
                    </div>
                    <div className="muted small">{toText(file.creator) + (stringOf(file.trust) ? " · " + stringOf(file.trust) : "")}</div>
                    {stringOf(file.originRepo) !== "" && <div className="muted small">{stringOf(file.originRepo)}</div>}
                  </td>
                  <td>
                    {stringOf(file.workingPath) !== "" && <div className="small">{"Working: " + stringOf(file.workingPath)}</div>}
                    <div className="small">{archive !== "" ? "Archive: " + archive : "No verified archive"}</div>
                  </td>
                </>
              );
            }}
        />
      )}
    </div>
  );
}
