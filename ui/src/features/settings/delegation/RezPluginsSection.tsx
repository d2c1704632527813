import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { changeRezPlugins, delegationKeys, delegationQueries, type PluginChange } from "../../../api/delegation";
import { Alert } from "../../../components/Alert";
import { TextField } from "../../../components/Field";
import { SettingsSection } from "../SettingsSection";
import "./delegation.css";
import { messageOf } from "../../../lib/readers";

const SOURCE_LENGTH = 48;

/** A long source path keeps its end, where the plugin's own folder is. */
export function shortSource(source: string): string {
  return source.length <= SOURCE_LENGTH ? source : "…" + source.slice(source.length - SOURCE_LENGTH + 1);
}

/** The user's own REZ plugins: safe mode, enable and disable, a confirmed remove, and install. */
export function RezPluginsSection() {
  const queryClient = useQueryClient();
  const list = useQuery(delegationQueries.plugins);
  const change = useMutation({
    mutationFn: (request: PluginChange) => changeRezPlugins(request),
    onSuccess: (next) => queryClient.setQueryData(delegationKeys.plugins, next),
  });
  const [confirming, setConfirming] = useState<string | null>(null);
  const [folder, setFolder] = useState("");
  const [consent, setConsent] = useState("");

  if (list.data === undefined && !list.isError) return null;
  const busy = change.isPending;
  const error = change.isError
    ? messageOf(change.error, "Could not save the change")
    : list.isError
      ? messageOf(list.error, "Could not read the plugins")
      : null;
  const safeMode = list.data?.safeMode === true;
  const plugins = list.data?.plugins ?? [];

  function install() {
    change.mutate(
      { kind: "install", sourceDir: folder.trim(), consentPlugin: consent.trim() },
      {
        onSuccess: () => {
          setFolder("");
          setConsent("");
        },
      },
    );
  }

  return (
    <SettingsSection
      title="REZ plugins"
      className="rez-plugins"
      description={
        "Add your own plugins to Corvane Chat's REZ. A plugin runs inside REZ with your file access, so install only ones you trust.\n" +
        "REZ loads plugins when it starts, so a change applies the next time Corvane Chat's REZ starts (restart it from Connections, Apply to REZ)."
      }
    >
      {error !== null && <Alert tone="error">{error}</Alert>}
      {list.data !== undefined && (
        <>
          <label className="check">
            <input
              type="checkbox"
              checked={safeMode}
              disabled={busy}
              onChange={(event) => change.mutate({ kind: "safe-mode", on: event.target.checked })}
            />
            <span>Safe mode: start REZ with the built-in plugins only</span>
          </label>
          {safeMode && <p className="delegation__note">Safe mode is on: no user plugin is loaded.</p>}
          {plugins.length === 0 ? (
            <p className="delegation__note">No user plugins installed. REZ runs with its built-in plugins.</p>
          ) : (
            <ul className="rez-plugins__list">
              {plugins.map((plugin, index) => {
                const name = plugin.name ?? "";
                const on = plugin.enabled === true;
                const source = plugin.source ?? "";
                return (
                  <li key={name + index} className="rez-plugins__row">
                    <span className="rez-plugins__name">{name}</span>
                    <span className="rez-plugins__version">{plugin.version ?? ""}</span>
                    <span className={on ? "rez-plugins__state rez-plugins__state--on" : "rez-plugins__state"}>
                      {on ? "enabled" : "disabled"}
                    </span>
                    <span className="rez-plugins__source" title={source}>
                      {shortSource(source)}
                    </span>
                    <button
                      type="button"
                      className="button"
                      aria-label={(on ? "Disable " : "Enable ") + name}
                      disabled={busy}
                      onClick={() => change.mutate({ kind: "enable", name, enabled: !on })}
                    >
                      {on ? "Disable" : "Enable"}
                    </button>
                    {confirming === name ? (
                      <button
                        type="button"
                        className="button button--danger"
                        aria-label={"Yes, remove " + name}
                        disabled={busy}
                        onClick={() => change.mutate({ kind: "remove", name }, { onSettled: () => setConfirming(null) })}
                      >
                        Yes, remove
                      </button>
                    ) : (
                      <button
                        type="button"
                        className="button"
                        aria-label={"Remove " + name}
                        disabled={busy}
                        onClick={() => setConfirming(name)}
                      >
                        Remove
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
          <div className="rez-plugins__install">
            <TextField
              label="Plugin folder"
              value={folder}
              placeholder="/path/to/my-rez-plugin"
              disabled={busy}
              onChange={(event) => setFolder(event.target.value)}
            />
            <TextField
              label="Type the plugin name to consent"
              value={consent}
              placeholder="the name in its package.json"
              disabled={busy}
              onChange={(event) => setConsent(event.target.value)}
            />
            <button
              type="button"
              className="button button--primary"
              disabled={busy || folder.trim() === "" || consent.trim() === ""}
              onClick={install}
            >
              Install plugin
            </button>
          </div>
        </>
      )}
    </SettingsSection>
  );
}
