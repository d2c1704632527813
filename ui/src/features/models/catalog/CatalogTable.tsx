import type { CatalogModel, CatalogReply } from "../../../api/modelCatalog";
import { DataTable, type Column } from "../../../components/DataTable";
import { appWideRoles, firstFolder, hashKindLabel, headBadge, modelName, providerLabel, roleLabel } from "./catalogRules";
import { RowActions } from "./RowActions";

function columns(locations: CatalogReply["locations"], onChanged: () => void): Column<CatalogModel>[] {
  return [
    {
      header: "Model artifact",
      cell: (model) => (
        <>
          <div>{model.displayName || modelName(model)}</div>
          <div className="muted small">{model.weightQuantization || "quantization unknown"}</div>
          <div className="muted small">{[model.modelCreator, model.modelSource].filter(Boolean).join(" · ")}</div>
          <div className="muted small">{"Profile: " + (model.id ?? "")}</div>
        </>
      ),
    },
    {
      header: "Model identity",
      cell: (model) => {
        const digest = model.configurationDigest ?? "";
        const file = model.file;
        return (
          <>
            <div>{hashKindLabel(model.modelHashKind)}</div>
            <code className="small">{model.modelHashId || model.artifactDigest || "hash unavailable"}</code>
            {digest !== "" && <div className="muted small">{"Profile hash: " + digest.slice(0, 19) + "…"}</div>}
            {file && (
              <div className="small">
                {file.fileName ?? ""} <span className="chip">{headBadge(file.head)}</span> {file.architectureClass ?? ""}{" "}
                {(file.creator ?? "") + (file.trust ? " · " + file.trust : "")}
              </div>
            )}
          </>
        );
      },
    },
    {
      header: "Provider",
      cell: (model) => (
        <>
          <div>{providerLabel(model.provider)}</div>
          {model.lifecycleOwner === "external" && <div className="muted small">Lifecycle: external</div>}
        </>
      ),
    },
    {
      header: "App-wide roles",
      cell: (model) => {
        const roles = appWideRoles(model);
        return roles.length === 0 ? "—" : roles.map(roleLabel).join(", ");
      },
    },
    {
      header: "Location / endpoint",
      cell: (model) => (
        <>
          <span className="small">{model.artifactPath || firstFolder(locations, model.provider ?? "") || model.endpoint || ""}</span>{" "}
          {model.fileMissing === true && <span className="chip chip--error">File not found</span>}
        </>
      ),
    },
    { header: "Actions", cell: (model) => <RowActions model={model} onChanged={onChanged} /> },
  ];
}

/** The catalog's profiles, one row each with its identity, location and actions. */
export function CatalogTable({
  models,
  locations,
  onChanged,
}: {
  models: CatalogModel[];
  locations: CatalogReply["locations"];
  onChanged: () => void;
}) {
  if (models.length === 0) return <p className="muted">No enabled models are registered yet. Start with Settings.</p>;
  return (
    <div className="table-scroll">
      <DataTable
        className="data-table catalog-table"
        label="Model profiles"
        rows={models}
        columns={columns(locations, onChanged)}
        rowHeight={140}
        scrollerClassName="virtual-rows__scroller--tall"
        rowKey={(model) => model.id ?? ""}
      />
    </div>
  );
}
