import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useReducer, useState } from "react";
import { settingsShellQueries } from "../../../api/settingsShell";
import { Alert } from "../../../components/Alert";
import { SelectField } from "../../../components/Field";
import {
  isUpdateChannel,
  onUpdateProgress,
  updateCheck,
  updateInstall,
  updateSetChannel,
  type UpdateChannel,
  type UpdateCheck,
  type UpdateProgress,
} from "../../../native/commands";
import { TOKEN_KEYS } from "../../account";
import { SettingsSection } from "../SettingsSection";
import { useAbout } from "./AboutSection";
import { shellKeys, shellQueries } from "../../../native/shellQueries";
import { messageOf } from "../../../lib/readers";
import { NO_RESULTS, updateResultsReducer } from "./updatesState";

const CHANNELS: { value: UpdateChannel; label: string }[] = [
  { value: "release", label: "Release (recommended)" },
  { value: "beta", label: "Beta (early builds)" },
];

/** The browser-stored account access token; null when there is none or storage cannot be read. */
function storedAccessToken(): string | null {
  try {
    const token = window.localStorage.getItem(TOKEN_KEYS.accessToken);
    return token === null || token === "" ? null : token;
  } catch {
    return null;
  }
}

function CheckResult({ check }: { check: UpdateCheck }) {
  return (
    <>
      {check.status === "up-to-date" && <p>You are up to date ({check.currentVersion}).</p>}
      {check.status === "ahead" && (
        <p>
          This install ({check.currentVersion}) is newer than the latest {check.channel} build ({check.latestVersion}); nothing to update.
        </p>
      )}
      {check.unsupported && (
        <p>This version is older than the oldest version we still support. It keeps working, but updating is recommended.</p>
      )}
    </>
  );
}

function downloadText(progress: UpdateProgress | null): { text: string; percent: number } {
  if (progress === null || progress.total <= 0) return { text: "Downloading the update…", percent: 0 };
  const percent = Math.min(100, Math.max(0, Math.round((progress.downloaded / progress.total) * 100)));
  return { text: "Downloading the update… " + percent + "%", percent };
}

export function UpdatesSection() {
  const queryClient = useQueryClient();
  const about = useAbout();
  const storedChannel = useQuery(shellQueries.updateChannel);
  const [channel, setChannel] = useState<UpdateChannel>("release");
  const [results, report] = useReducer(updateResultsReducer, NO_RESULTS);
  const { check, warning, outcome, error } = results;
  const [progress, setProgress] = useState<UpdateProgress | null>(null);

  // The channel starts at "release" and takes the shell's answer; a failed read is ignored.
  useEffect(() => {
    if (storedChannel.data !== undefined) setChannel(storedChannel.data);
  }, [storedChannel.data]);

  const clearResults = () => report({ type: "cleared" });
  const fail = (sentence: string) => (failure: unknown) => report({ type: "failed", error: messageOf(failure, sentence) });

  const choose = useMutation({
    mutationFn: updateSetChannel,
    onMutate: clearResults,
    onSuccess: (stored) => {
      setChannel(stored);
      queryClient.setQueryData(shellKeys.updateChannel, stored);
    },
    // The refused channel is not shown: the previous one stays, with the shell's reason.
    onError: fail("Could not change the update channel."),
  });
  const checking = useMutation({
    mutationFn: () => updateCheck(channel),
    onMutate: clearResults,
    onSuccess: (answer) => report({ type: "checked", check: answer }),
    onError: fail("Could not check for updates."),
  });
  const installing = useMutation({
    mutationFn: async () => {
      setProgress(null);
      const stop = await onUpdateProgress(setProgress);
      try {
        return await updateInstall(channel, storedAccessToken());
      } finally {
        stop();
      }
    },
    onMutate: () => report({ type: "installing" }),
    onSuccess: (result) => report({ type: "installed", outcome: result.message }),
    onError: fail("The update did not finish."),
  });
  // Running model jobs are asked about first; a warning waits for the user, and a failed ask never stands in the way.
  const updateAndRestart = useMutation({
    mutationFn: () => queryClient.fetchQuery(settingsShellQueries.busyWarning),
    onSuccess: (text) => {
      if (text !== null) report({ type: "warned", warning: text });
      else installing.mutate();
    },
    onError: () => installing.mutate(),
  });

  const busy = checking.isPending || installing.isPending || choose.isPending || updateAndRestart.isPending;
  const shownChannel = choose.isPending && choose.variables !== undefined ? choose.variables : channel;
  const version = about.data?.version ?? null;
  const download = downloadText(progress);
  return (
    <SettingsSection
      title="Updates"
      description={(version === null ? "Version unknown" : "Version " + version) + "\nChoose where updates come from, then check."}
    >
      <div className="settings-shell__row">
        <SelectField
          label="Update channel"
          value={shownChannel}
          options={CHANNELS}
          disabled={busy}
          onChange={(event) => {
            if (isUpdateChannel(event.target.value)) choose.mutate(event.target.value);
          }}
        />
        <button type="button" className="button" disabled={busy} onClick={() => checking.mutate()}>
          {checking.isPending ? "Checking…" : "Check for updates"}
        </button>
      </div>
      {check !== null && <CheckResult check={check} />}
      {check !== null && check.status === "available" && (
        <div className="settings-shell__offer">
          <p className="settings-shell__offer-title">
            {check.latestVersion} is available{check.isCritical ? " (important fix)" : ""}
          </p>
          {check.releaseNotes !== null && check.releaseNotes !== "" && <p className="settings-shell__notes">{check.releaseNotes}</p>}
          {check.manualNote !== null && <p>{check.manualNote}</p>}
          {check.installerAvailable && warning === null && outcome === null && (
            <button type="button" className="button button--primary" disabled={busy} onClick={() => updateAndRestart.mutate()}>
              Update and restart
            </button>
          )}
        </div>
      )}
      {warning !== null && (
        <Alert tone="warning">
          <p>{warning}</p>
          <div className="settings-shell__buttons">
            <button type="button" className="button button--primary" disabled={busy} onClick={() => installing.mutate()}>
              Update anyway
            </button>
            <button type="button" className="button" onClick={() => report({ type: "dismissed" })}>
              Cancel
            </button>
          </div>
        </Alert>
      )}
      {installing.isPending && (
        <div className="settings-shell__progress">
          <p>{download.text}</p>
          <progress max={100} value={download.percent} aria-label="Update download" />
        </div>
      )}
      {outcome !== null && <p role="status">{outcome}</p>}
      {error !== null && <Alert tone="error">{error}</Alert>}
    </SettingsSection>
  );
}
