import "./catalog.css";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useState } from "react";
import {
  CATALOG_CHANGED_EVENT,
  modelCatalogKeys,
  modelCatalogQueries,
  saveDefaults,
  type CatalogModel,
  type DefaultsBody,
  type RoleChoices,
} from "../../../api/modelCatalog";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { LongSelect } from "../../../components/LongSelect";
import {
  LOCAL_PROVIDERS,
  PROVIDER_ROLES,
  ROLES,
  acceptsModel,
  defaultsBody,
  eligibleByRole,
  firstFolder,
  initialChoices,
  locationText,
  modelName,
  providerLabel,
} from "./catalogRules";
import { messageOf } from "../../../lib/readers";

export interface ModelAssignmentsEditorProps {
  /** Called after a save went through, e.g. to reload what the host page shows. */
  onSaved?: () => void;
}

type Edits = { defaults: RoleChoices; providerDefaults: Record<string, RoleChoices> };
const NO_EDITS: Edits = { defaults: {}, providerDefaults: {} };

function RoleSelect({
  label,
  value,
  chosen,
  choices,
  noneLabel,
  optionLabel,
  onChange,
}: {
  label: string;
  value: string;
  /** The choice of the value, null when none is chosen or the role accepts no model of it. */
  chosen: CatalogModel | null;
  choices: CatalogModel[];
  noneLabel: string;
  optionLabel: (model: CatalogModel) => string;
  onChange: (value: string) => void;
}) {
  const known = value === "" || chosen !== null;
  return (
    <LongSelect
      aria-label={label}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      aria-invalid={!known || undefined}
      leading={
        <>
          <option value="">{noneLabel}</option>
          {!known && <option value={value}>{value + " · not eligible"}</option>}
        </>
      }
      options={choices}
      chosen={chosen}
      optionValue={(model) => model.id ?? ""}
      optionLabel={optionLabel}
    />
  );
}

// A catalog read this recently is not read again when the editor mounts.
const JUST_READ_MS = 5000;

/**
 * The app-wide default model per role and the per-provider fallbacks. Loads the catalog itself,
 * reloads it on the catalog-change signal while keeping the user's edits, and saves both maps.
 */
export function ModelAssignmentsEditor({ onSaved }: ModelAssignmentsEditorProps) {
  const queryClient = useQueryClient();
  // On the catalog page the editor mounts once the page has read the catalog: reading all of it
  // again at once would double the screen's largest reply.
  const catalog = useQuery({ ...modelCatalogQueries.catalog("Could not load model defaults."), staleTime: JUST_READ_MS });
  const [edits, setEdits] = useState<Edits>(NO_EDITS);
  const save = useMutation({
    mutationFn: saveDefaults,
    onSuccess: async () => {
      setEdits(NO_EDITS);
      await queryClient.invalidateQueries({ queryKey: modelCatalogKeys.catalog });
      onSaved?.();
    },
  });

  // The choices of each select, made once per catalog: a refresh that changed nothing keeps the
  // same models, and an edit draws the selects again without going through thousands of models.
  const models = catalog.data?.models;
  const eligible = useMemo(() => (models === undefined ? undefined : eligibleByRole(models)), [models]);

  const { refetch } = catalog;
  useEffect(() => {
    const reload = () => void refetch();
    window.addEventListener(CATALOG_CHANGED_EVENT, reload);
    return () => window.removeEventListener(CATALOG_CHANGED_EVENT, reload);
  }, [refetch]);

  if (catalog.data === undefined || eligible === undefined) {
    if (catalog.isError) return <Alert tone="error">Could not load model defaults.</Alert>;
    return <Busy label="Loading model defaults…" />;
  }
  const { locations } = catalog.data;
  const stored = initialChoices(catalog.data.defaults);
  const current: DefaultsBody = {
    defaults: { ...stored.defaults, ...edits.defaults },
    providerDefaults: Object.fromEntries(
      LOCAL_PROVIDERS.map((provider) => [provider, { ...stored.providerDefaults[provider], ...edits.providerDefaults[provider] }]),
    ),
  };
  const byId = (id: string | undefined) => (id ? eligible.byId.get(id) : undefined);
  // The role's choice of this id, if it has one; the first model of the id mostly is it.
  const chosen = (id: string, role: string, provider?: string) => {
    const first = eligible.byId.get(id);
    if (first === undefined) return undefined;
    return acceptsModel(first, role, provider) ? first : eligible.choices(role, provider).find((model) => model.id === id);
  };

  // A stored choice the role no longer accepts is shown as it is, but cannot be saved again.
  const invalid: string[] = [];
  for (const role of ROLES) {
    const id = current.defaults[role.id];
    if (id && chosen(id, role.id) === undefined) invalid.push(role.label);
  }
  for (const provider of LOCAL_PROVIDERS) {
    for (const role of PROVIDER_ROLES) {
      const id = current.providerDefaults[provider]?.[role.id];
      if (id && chosen(id, role.id, provider) === undefined) invalid.push(providerLabel(provider) + " " + role.label);
    }
  }

  function edit(provider: string | null, role: string, value: string) {
    if (!save.isPending) save.reset();
    setEdits((before) =>
      provider === null
        ? { ...before, defaults: { ...before.defaults, [role]: value } }
        : {
            ...before,
            providerDefaults: { ...before.providerDefaults, [provider]: { ...before.providerDefaults[provider], [role]: value } },
          },
    );
  }

  return (
    <section className="catalog-block model-assignments" aria-labelledby="model-assignments-heading">
      <h2 id="model-assignments-heading">Model assignments</h2>
      <p className="muted">
        Choose one app-wide default per role and optional provider fallbacks for other roles. Coding uses one user-selected app-wide default
        across providers.
      </p>
      <div className="catalog-roles">
        {ROLES.map((role) => {
          const value = current.defaults[role.id] ?? "";
          return (
            <div key={role.id} className="catalog-role">
              <label>
                <span>{role.label}</span>
                <RoleSelect
                  label={role.label}
                  value={value}
                  chosen={value === "" ? null : (chosen(value, role.id) ?? null)}
                  choices={eligible.choices(role.id)}
                  noneLabel="No default"
                  optionLabel={(model) => providerLabel(model.provider) + " · " + modelName(model)}
                  onChange={(next) => edit(null, role.id, next)}
                />
              </label>
              <p className="muted small">{"Location: " + locationText(byId(value), locations)}</p>
            </div>
          );
        })}
      </div>
      {LOCAL_PROVIDERS.map((provider) => {
        const label = providerLabel(provider);
        const folder = firstFolder(locations, provider);
        return (
          <fieldset key={provider} className="catalog-provider">
            <legend>{label}</legend>
            <p className="muted small">{"Model folder: " + (folder ?? "not configured")}</p>
            {PROVIDER_ROLES.map((role) => {
              const value = current.providerDefaults[provider]?.[role.id] ?? "";
              return (
                <div key={role.id} className="catalog-role">
                  <RoleSelect
                    label={label + " " + role.label}
                    value={value}
                    chosen={value === "" ? null : (chosen(value, role.id, provider) ?? null)}
                    choices={eligible.choices(role.id, provider)}
                    noneLabel={role.label + ": no provider default"}
                    optionLabel={(model) => role.label + ": " + modelName(model)}
                    onChange={(next) => edit(provider, role.id, next)}
                  />
                  <p className="muted small">{"Location: " + locationText(byId(value), locations)}</p>
                </div>
              );
            })}
          </fieldset>
        );
      })}
      {invalid.length > 0 && <Alert tone="warning">{"Choose an eligible model for: " + invalid.join(", ")}</Alert>}
      {save.isSuccess && <Alert tone="success">Model default assignments saved.</Alert>}
      {save.isError && <Alert tone="error">{messageOf(save.error, "Could not save model defaults.")}</Alert>}
      <button
        type="button"
        className="button button--primary"
        disabled={save.isPending || invalid.length > 0}
        onClick={() => save.mutate(defaultsBody(current))}
      >
        {save.isPending ? "Saving…" : "Save model defaults"}
      </button>
    </section>
  );
}
