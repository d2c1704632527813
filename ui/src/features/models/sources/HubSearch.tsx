// The Hugging Face search for public GGUF repositories, whose files fill the LM Studio review.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { modelSourcesQueries } from "../../../api/modelSources";
import { ExternalLink } from "../../../components/ExternalLink";
import { messageOf } from "../../../lib/readers";
import { formatBinaryBytes, quantizationOf } from "./sourceRules";

export function HubSearch({ onUse }: { onUse: (reference: string, quantization: string) => void }) {
  const [query, setQuery] = useState("");
  const [submitted, setSubmitted] = useState<string | null>(null);
  const search = useQuery({ ...modelSourcesQueries.hub(submitted ?? ""), enabled: submitted !== null });
  const searching = submitted !== null && search.isFetching;
  return (
    <div className="lab-hub" role="group" aria-label="Hugging Face search">
      <div className="lab-row">
        <input
          className="field__input"
          aria-label="Hub search"
          placeholder="Search public GGUF models"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <button type="button" className="button" disabled={query.trim().length < 2 || searching} onClick={() => setSubmitted(query.trim())}>
          {searching ? "Searching…" : "Search Hugging Face"}
        </button>
      </div>
      {search.isError && <p role="alert">{messageOf(search.error, "Hugging Face search failed.")}</p>}
      {search.data !== undefined && (
        <div className="lab-hub__results">
          <p className="lab-muted">
            Public Hub discovery only; popularity is not quality evidence or a compatibility recommendation. Sizes are per-file Hub metadata
            (sharded models may need multiple files); check local storage and runtime fit separately.
          </p>
          {search.data.length === 0 ? (
            <p>No GGUF repositories found.</p>
          ) : (
            <ul aria-label="Hub results">
              {search.data.map((repository, index) => {
                const id = repository.id ?? "";
                const page = "https://huggingface.co/" + id.split("/").map(encodeURIComponent).join("/");
                const files = repository.files ?? null;
                return (
                  <li key={id + index} className="lab-hub__repo">
                    <ExternalLink href={page}>{id}</ExternalLink> <span>{repository.downloads ?? "0"} Hub downloads</span>
                    {files === null ? (
                      <p>Could not read GGUF file metadata for this repository.</p>
                    ) : (
                      <ul>
                        {files.map((file, fileIndex) => (
                          <li key={fileIndex}>
                            {file.name ?? ""} · {file.sizeBytes !== undefined ? formatBinaryBytes(file.sizeBytes) : "size unavailable"}{" "}
                            <button
                              type="button"
                              className="button button--link"
                              onClick={() => onUse(page, quantizationOf(file.name ?? ""))}
                            >
                              Use in LM Studio review
                            </button>
                          </li>
                        ))}
                      </ul>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
