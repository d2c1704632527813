import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  prepareDatabaseSwitch,
  removeDatabase,
  settingsShellKeys,
  settingsShellQueries,
  type DatabaseEntry,
  type DatabaseInfo,
} from "../../../api/settingsShell";
import { Alert } from "../../../components/Alert";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { formatByteSize } from "../../../lib/format";
import { isNative, switchDatabase } from "../../../native/commands";
import { SettingsDisclosure } from "../SettingsSection";
import { messageOf } from "../../../lib/readers";
import { AddDatabase } from "./AddDatabase";
import { ExportCopy } from "./ExportCopy";

const SWITCH_QUESTION = "Corvane will save a backup, finish or pause running work, restart, and open this database. Continue?";

function InUseNow({ info }: { info: DatabaseInfo }) {
  const { active } = info;
  const computers = active.machines === 1 ? "computer" : "computers";
  return (
    <div className="settings-shell__block">
      <h3 className="settings-shell__panel-title">In use now</h3>
      <p className="settings-shell__path">{active.path}</p>
      <p>
        {formatByteSize(active.sizeBytes)} · schema {active.schemaVersion ?? "—"} · {active.durableRecords} saved records ·{" "}
        {active.machines} {computers} with a storage setup
      </p>
      {!info.switchAllowed && info.switchReason !== null && <p>{info.switchReason}</p>}
    </div>
  );
}

/** The database panel inside its collapsed disclosure. */
export function DatabaseSection() {
  const [open, setOpen] = useState(false);
  return (
    <SettingsDisclosure
      title="Database (advanced)"
      description="Your runs, settings and history live in one database file. Back it up, or switch to another one."
      open={open}
      onToggle={setOpen}
    >
      <DatabasePanel />
    </SettingsDisclosure>
  );
}

function DatabasePanel() {
  const queryClient = useQueryClient();
  const info = useQuery(settingsShellQueries.database);
  const [banner, setBanner] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<DatabaseEntry | null>(null);
  const [restarting, setRestarting] = useState(false);
  const reload = () => queryClient.invalidateQueries({ queryKey: settingsShellKeys.database });
  const succeeded = () => setBanner(null);
  const failed = (error: unknown) => setBanner(messageOf(error, "The database request failed."));
  const report = { succeeded, failed };

  const remove = useMutation({
    mutationFn: removeDatabase,
    onSuccess: () => {
      succeeded();
      void reload();
    },
    onError: failed,
  });
  const switching = useMutation({
    mutationFn: prepareDatabaseSwitch,
    onSuccess: async () => {
      succeeded();
      setConfirming(null);
      setRestarting(true);
      try {
        await switchDatabase();
      } catch (error) {
        setRestarting(false);
        setBanner(
          "The switch is saved but the app could not restart itself: " +
            messageOf(error, "no reason given") +
            ". Close and reopen Corvane to finish.",
        );
      }
    },
    onError: (error) => {
      failed(error);
      setConfirming(null);
    },
  });

  const canRestart = isNative();
  const data = info.data;
  return (
    <div className="settings-shell__database">
      {banner !== null && <Alert tone="warning">{banner}</Alert>}
      {restarting && <Alert tone="info">Restarting Corvane on the other database… the window will close and reopen.</Alert>}
      {data === undefined ? (
        info.isError ? (
          <Alert tone="warning">{messageOf(info.error, "Could not load the database information.")}</Alert>
        ) : (
          <p role="status">Loading database…</p>
        )
      ) : (
        <>
          <InUseNow info={data} />
          <div className="settings-shell__block">
            <h3 className="settings-shell__panel-title">Databases on this computer</h3>
            <ul className="settings-shell__list" aria-label="Databases on this computer">
              {data.databases.map((entry) => {
                // Exact: on this system two files may differ only in letter case.
                const inUse = entry.path === data.active.path;
                return (
                  <li key={entry.id} className="settings-shell__entry">
                    <div>
                      <div className="settings-shell__entry-label">{entry.label}</div>
                      <div className="settings-shell__path">{entry.path}</div>
                    </div>
                    {inUse ? (
                      <span className="settings-shell__badge">In use</span>
                    ) : (
                      <div className="settings-shell__buttons">
                        {data.switchAllowed && canRestart && (
                          <button
                            type="button"
                            className="button"
                            disabled={switching.isPending || restarting}
                            onClick={() => setConfirming(entry)}
                          >
                            Switch to this…
                          </button>
                        )}
                        <button type="button" className="button" disabled={remove.isPending} onClick={() => remove.mutate(entry.id)}>
                          Remove from list
                        </button>
                      </div>
                    )}
                  </li>
                );
              })}
            </ul>
            <p className="settings-section__description">Removing from the list never deletes the file.</p>
          </div>
        </>
      )}
      <AddDatabase report={report} onAdded={() => void reload()} />
      <ExportCopy report={report} />
      {confirming !== null && (
        <ConfirmDialog
          title={SWITCH_QUESTION}
          message=""
          confirmLabel="Switch and restart"
          busy={switching.isPending}
          onConfirm={() => switching.mutate(confirming.id)}
          onCancel={() => setConfirming(null)}
        />
      )}
    </div>
  );
}
