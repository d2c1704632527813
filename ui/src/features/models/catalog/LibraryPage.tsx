import "./catalog.css";
import { useQuery } from "@tanstack/react-query";
import { fetchLibraryStatus, modelCatalogKeys, type LibraryCopy } from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { VirtualTable } from "../../../components/VirtualRows";
import { toText } from "../../../lib/text";
import { copyText, copyTooltip, formatGigabytes2, headSuffix, plural, untrackedBytes } from "./catalogRules";
import { isRecord, messageOf, stringOf } from "../../../lib/readers";

export function LibraryPage() {
  const library = useQuery({ queryKey: modelCatalogKeys.library, queryFn: fetchLibraryStatus, staleTime: Infinity, gcTime: 0 });
  const status = library.data;
  return (
    <div className="models-page library-page">
      <header className="page-header">
        <h1>Model library</h1>
        <p className="muted">
          Every registered model and where its copies are. A store copy is the verified backup; working copies are what providers load. Copies marked
          with ? are matched by name only.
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
                {toText(location.role) + (location.adapter === "ollama" ? " · ollama" : "") + " · " + (stringOf(location.displayPath) || toText(location.path))}
              </span>
            ))}
            {status.untracked.length > 0 && (
              <span className="chip chip--warning">
                {plural(status.untracked.length, "untracked GGUF", "untracked GGUFs") + " (" + formatGigabytes2(untrackedBytes(status.untracked)) + ")"}
              </span>
            )}
          </div>
          {status.models.length === 0 ? (
            <p className="muted">No registered models were found in these locations.</p>
          ) : (
            <VirtualTable
              className="data-table"
              label="Model library"
              count={status.models.length}
              rowHeight={80}
              scrollerClassName="virtual-rows__scroller--tall"
              rowKey={(index) => stringOf(status.models[index]!.sha256) || String(index)}
              head={
                <tr>
                  <th>Model</th>
                  <th>Copies</th>
                  <th>Used by</th>
                </tr>
              }
              render={(index) => {
                const model = status.models[index]!;
                  const copies = (Array.isArray(model.copies) ? model.copies.filter(isRecord) : []) as LibraryCopy[];
                  const profiles = Array.isArray(model.profiles) ? model.profiles.length : typeof model.profiles === "number" ? model.profiles : 0;
                  return (
                    <>
                      <td>
                        <div>{toText(model.fileName)}</div>
                        <div className="muted small">
                          {formatGigabytes2(model.fileBytes) + " · " + toText(model.creator) + (stringOf(model.trust) ? " · " + stringOf(model.trust) : "") + headSuffix(model.head)}
                        </div>
                      </td>
                      <td>
                        <ul className="plain-list">
                          {copies.map((copy, copyIndex) => (
                            <li key={copyIndex} title={copyTooltip(copy)}>
                              {copyText(copy)}
                            </li>
                          ))}
                          {!copies.some((copy) => copy.role === "store") && <li className="muted">No store copy</li>}
                        </ul>
                      </td>
                      <td>{plural(profiles, "profile", "profiles")}</td>
                    </>
                  );
                }}
            />
          )}
        </>
      )}
    </div>
  );
}
