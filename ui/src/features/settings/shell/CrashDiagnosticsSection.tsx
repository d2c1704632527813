import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useId } from "react";
import { saveCrashDiagnosticsPreference, settingsShellKeys, settingsShellQueries } from "../../../api/settingsShell";
import { SettingsSection } from "../SettingsSection";
import { messageOf } from "../../../lib/readers";

export function CrashDiagnosticsSection() {
  const queryClient = useQueryClient();
  const descriptionId = useId();
  const stored = useQuery(settingsShellQueries.crashDiagnostics);
  // The switch shows the stored value only: a refused or unclear save leaves it where it was.
  const save = useMutation({
    mutationFn: saveCrashDiagnosticsPreference,
    onSuccess: (enabled) => queryClient.setQueryData(settingsShellKeys.crashDiagnostics, enabled),
  });
  const error = stored.isError ? stored.error : save.isError ? save.error : null;
  return (
    <SettingsSection title="Crash diagnostics">
      <label className="check settings-shell__switch">
        <input
          type="checkbox"
          role="switch"
          checked={stored.data === true}
          disabled={stored.data === undefined || save.isPending}
          aria-describedby={descriptionId}
          onChange={() => save.mutate(stored.data !== true)}
        />
        Send crash diagnostics
      </label>
      <p className="settings-section__description" id={descriptionId}>
        Off unless you turn it on. Sends error reports with file paths, tokens and keys removed.
      </p>
      {error !== null && (
        <p className="settings-shell__error" role="alert">
          {messageOf(error, "Could not reach the app")}
        </p>
      )}
    </SettingsSection>
  );
}
