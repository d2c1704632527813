import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useId, useState } from "react";
import { modelSettingsKeys, modelSettingsQueries, saveModelLocations } from "../../../api/modelSettings";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { pickFolder } from "../../../native/commands";
import { SettingsSection } from "../SettingsSection";
import { FOLDER_PROVIDERS } from "./modelSettingsRules";
import "./modelSettings.css";
import { messageOf } from "../../../lib/readers";

type Provider = (typeof FOLDER_PROVIDERS)[number];
type Notice = { tone: "success" | "error"; text: string };

/**
 * Each local provider's ordered model folders. The saved folders come from the server; a
 * provider's edited list stays the user's until that provider is saved, whatever arrives meanwhile.
 */
export function ProviderModelFoldersSection() {
  const queryClient = useQueryClient();
  const idPrefix = useId();
  const saved = useQuery(modelSettingsQueries.locations);
  const [edited, setEdited] = useState<Record<string, string[]>>({});
  const [adding, setAdding] = useState<Record<string, string>>({});
  const [notice, setNotice] = useState<Notice | null>(null);
  const saving = useMutation({
    mutationFn: ({ provider, folders }: { provider: Provider; folders: string[] }) => saveModelLocations(provider.id, folders),
    onMutate: () => setNotice(null),
    onSuccess: (next, { provider }) => {
      queryClient.setQueryData(modelSettingsKeys.locations, next);
      setEdited(({ [provider.id]: _done, ...others }) => others);
      setNotice({ tone: "success", text: provider.label + " locations saved." });
    },
    onError: (error) => setNotice({ tone: "error", text: messageOf(error, "Could not save provider model locations.") }),
  });

  const description =
    "Each provider has its own ordered folders. Corvane does not move or delete model files when you change these settings.";
  if (saved.data === undefined) {
    return (
      <SettingsSection title="Provider model folders" description={description}>
        {saved.isError ? <Alert tone="error">{messageOf(saved.error, "Could not load provider model locations.")}</Alert> : <Busy />}
      </SettingsSection>
    );
  }
  const locations = saved.data;
  const listOf = (provider: string) => edited[provider] ?? locations[provider] ?? [];
  const edit = (provider: string, next: string[]) => setEdited((before) => ({ ...before, [provider]: next }));
  const append = (provider: string, folder: string) => edit(provider, [...listOf(provider), folder]);

  async function choose(provider: Provider) {
    try {
      const folder = await pickFolder("Choose " + provider.id + " model folder");
      if (folder !== null && folder !== "") append(provider.id, folder);
    } catch {
      setNotice({ tone: "error", text: "Could not open the folder picker. Enter the full folder path instead." });
    }
  }

  return (
    <SettingsSection title="Provider model folders" description={description}>
      {notice !== null && <Alert tone={notice.tone}>{notice.text}</Alert>}
      <div className="model-folders">
        {FOLDER_PROVIDERS.map((provider) => {
          const folders = listOf(provider.id);
          const typed = adding[provider.id] ?? "";
          return (
            <section key={provider.id} className="model-folders__card" aria-labelledby={idPrefix + provider.id}>
              <h3 className="model-settings__card-title" id={idPrefix + provider.id}>
                {provider.label}
              </h3>
              <p className="model-settings__note">{provider.note}</p>
              {folders.length === 0 ? (
                <p className="model-settings__note">No folder configured.</p>
              ) : (
                <ol className="model-folders__list" aria-label={provider.label + " folders"}>
                  {folders.map((folder, index) => {
                    const name = provider.label + " folder " + (index + 1);
                    return (
                      <li key={index} className="model-folders__row">
                        <span>{index + 1 + "."}</span>
                        <input
                          className="field__input"
                          aria-label={name}
                          value={folder}
                          onChange={(event) =>
                            edit(
                              provider.id,
                              folders.map((entry, at) => (at === index ? event.target.value : entry)),
                            )
                          }
                        />
                        <button
                          type="button"
                          className="icon-button"
                          aria-label={"Remove " + name}
                          onClick={() =>
                            edit(
                              provider.id,
                              folders.filter((_, at) => at !== index),
                            )
                          }
                        >
                          ×
                        </button>
                      </li>
                    );
                  })}
                </ol>
              )}
              <div className="model-folders__add">
                <input
                  className="field__input"
                  aria-label={"Add " + provider.label + " folder path"}
                  placeholder="Absolute folder path"
                  value={typed}
                  onChange={(event) => setAdding((before) => ({ ...before, [provider.id]: event.target.value }))}
                />
                <button
                  type="button"
                  className="button"
                  disabled={typed.trim() === ""}
                  onClick={() => {
                    append(provider.id, typed.trim());
                    setAdding((before) => ({ ...before, [provider.id]: "" }));
                  }}
                >
                  Add
                </button>
                <button type="button" className="button" onClick={() => void choose(provider)}>
                  Choose folder
                </button>
                <button
                  type="button"
                  className="button button--primary"
                  disabled={saving.isPending}
                  onClick={() => saving.mutate({ provider, folders })}
                >
                  {saving.isPending && saving.variables.provider.id === provider.id ? "Saving…" : "Save"}
                </button>
              </div>
            </section>
          );
        })}
      </div>
    </SettingsSection>
  );
}
