import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useId } from "react";
import { autostartSet } from "../../../native/commands";
import { SettingsSection } from "../SettingsSection";
import { shellKeys, shellQueries } from "../../../native/shellQueries";
import { messageOf } from "../../../lib/readers";

export function StartupSection() {
  const queryClient = useQueryClient();
  const descriptionId = useId();
  const status = useQuery(shellQueries.autostart);
  const change = useMutation({
    mutationFn: autostartSet,
    // What the shell read back, not what was asked for.
    onSuccess: (enabled) => queryClient.setQueryData(shellKeys.autostart, enabled),
  });
  const error = status.isError ? status.error : change.isError ? change.error : null;
  return (
    <SettingsSection title="Startup">
      <label className="check">
        <input
          type="checkbox"
          checked={status.data === true}
          disabled={status.data === undefined || change.isPending}
          aria-describedby={descriptionId}
          onChange={(event) => change.mutate(event.target.checked)}
        />
        Start Corvane when I sign in
      </label>
      <p className="settings-section__description" id={descriptionId}>
        Starts in the tray so your agents can use it right away. Closing the window keeps it running in the tray; quit from the tray icon.
      </p>
      {error !== null && (
        <p className="settings-shell__error" role="alert">
          {messageOf(error, "Could not change the startup setting.")}
        </p>
      )}
    </SettingsSection>
  );
}
