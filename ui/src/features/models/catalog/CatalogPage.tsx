import "./catalog.css";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { Link } from "react-router";
import { modelCatalogKeys, modelCatalogQueries, signalCatalogChanged } from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { messageOf } from "../../../lib/readers";
import { CatalogTable } from "./CatalogTable";
import { LoopAssignments } from "./LoopAssignments";
import { ModelAssignmentsEditor } from "./ModelAssignmentsEditor";
import { RetiredList } from "./RetiredList";
import { RetireMissingBlock } from "./RetireMissingBlock";
import { VariantBlock } from "./VariantBlock";
import { localDateTime } from "../../../lib/localFormat";

function generatedAtText(value: string | number | undefined): string | null {
  if (value === undefined) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : "Live catalog read at " + localDateTime(date) + ".";
}

const heading = (
  <header className="page-header">
    <h1>Model catalog</h1>
    <p className="muted">
      A Model is a provider-resolved artifact/build. GGUF files have verified SHA-256 identities; Ollama and LM Studio entries use a
      declared provider identity. A Model profile binds a Model to its runtime configuration.
    </p>
    <Link to="/settings">Provider folders and setup</Link>
  </header>
);

export function CatalogPage() {
  const queryClient = useQueryClient();
  const catalog = useQuery(modelCatalogQueries.catalog());
  const [reloadError, setReloadError] = useState<string | null>(null);

  // After a profile changed: tell the defaults editor, and read the catalog again at once.
  async function changed() {
    signalCatalogChanged();
    void queryClient.invalidateQueries({ queryKey: modelCatalogKeys.retired });
    try {
      setReloadError(null);
      await queryClient.fetchQuery(modelCatalogQueries.catalog("Could not reload the model catalog."));
    } catch (error) {
      setReloadError(messageOf(error, "Could not reload the model catalog."));
    }
  }
  const onChanged = () => void changed();

  if (catalog.data === undefined) {
    return (
      <div className="models-page catalog-page">
        {heading}
        {catalog.isError ? (
          <Alert tone="error">{messageOf(catalog.error, "Could not load the model catalog.")}</Alert>
        ) : (
          <Busy label="Loading model catalog…" />
        )}
      </div>
    );
  }
  const { models, locations, generatedAt } = catalog.data;
  const readAt = generatedAtText(generatedAt);
  return (
    <div className="models-page catalog-page">
      {heading}
      {reloadError && <Alert tone="error">{reloadError}</Alert>}
      <ModelAssignmentsEditor onSaved={() => void queryClient.invalidateQueries({ queryKey: modelCatalogKeys.retired })} />
      <VariantBlock models={models} onChanged={onChanged} />
      <LoopAssignments models={models} />
      <RetireMissingBlock models={models} onChanged={onChanged} />
      <CatalogTable models={models} locations={locations} onChanged={onChanged} />
      <RetiredList onChanged={onChanged} />
      {readAt && <p className="muted small">{readAt}</p>}
    </div>
  );
}
