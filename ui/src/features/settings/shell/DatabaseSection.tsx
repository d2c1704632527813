import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef, useState } from "react";
import {
  exportDatabase,
  fetchDatabaseInfo,
  prepareDatabaseSwitch,
  previewDatabase,
  registerDatabase,
  removeDatabase,
  settingsShellKeys,
  type DatabaseEntry,
  type DatabaseInfo,
  type DatabasePreview,
} from "../../../api/settingsShell";
import { Alert } from "../../../components/Alert";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { formatByteSize } from "../../../lib/format";
import { isNative, switchDatabase } from "../../../native/commands";
import { SettingsDisclosure } from "../SettingsSection";
import { messageOf } from "../../../lib/readers";
import { TextField } from "../../../components/Field";

const SWITCH_QUESTION = "Corvane will save a backup, finish or pause running work, restart, and open this database. Continue?";

function InUseNow({ info }: { info: DatabaseInfo }) {
  const { active } = info;
  const computers = active.machines === 1 ? "computer" : "computers";
  return (
    <div className="settings-shell__block">
      <h3 className="settings-shell__panel-title">In use now</h3>
      <p className="settings-shell__path">{active.path}</p>
      <p>
        {formatByteSize(active.sizeBytes)} · schema {active.schemaVersion ?? "—"} · {active.durableRecords} saved records · {active.machines} {computers} with a
        storage setup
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
  const info = useQuery({ queryKey: settingsShellKeys.database, queryFn: ({ signal }) => fetchDatabaseInfo(signal) });
  const [banner, setBanner] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<DatabaseEntry | null>(null);
  const [restarting, setRestarting] = useState(false);
  const [path, setPath] = useState("");
  const [preview, setPreview] = useState<{ path: string; result: DatabasePreview } | null>(null);
  const [folder, setFolder] = useState("");
  const [exported, setExported] = useState<string | null>(null);
  // Only the newest check of a path may show: an older reply, or one for a path since edited, is dropped.
  const checkSequence = useRef(0);

  const reload = () => queryClient.invalidateQueries({ queryKey: settingsShellKeys.database });
  const succeeded = () => setBanner(null);
  const failed = (error: unknown) => setBanner(messageOf(error, "The database request failed."));

  const check = useMutation({
    mutationFn: async (candidate: string) => {
      const sequence = ++checkSequence.current;
      const result = await previewDatabase(candidate);
      return { sequence, candidate, result };
    },
    onSuccess: ({ sequence, candidate, result }) => {
      if (sequence !== checkSequence.current) return;
      succeeded();
      setPreview({ path: candidate, result });
    },
    onError: failed,
  });
  const add = useMutation({
    mutationFn: registerDatabase,
    onSuccess: () => {
      succeeded();
      checkSequence.current++;
      setPath("");
      setPreview(null);
      void reload();
    },
    onError: failed,
  });
  const remove = useMutation({
    mutationFn: removeDatabase,
    onSuccess: () => {
      succeeded();
      void reload();
    },
    onError: failed,
  });
  const copy = useMutation({
    mutationFn: exportDatabase,
    onMutate: () => setExported(null),
    onSuccess: (saved) => {
      succeeded();
      setExported("Saved " + formatByteSize(saved.sizeBytes) + " to " + saved.path + " (checksum " + saved.sha256.slice(0, 12) + "…).");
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
        setBanner("The switch is saved but the app could not restart itself: " + messageOf(error, "no reason given") + ". Close and reopen Corvane to finish.");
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
                          <button type="button" className="button" disabled={switching.isPending || restarting} onClick={() => setConfirming(entry)}>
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
      <div className="settings-shell__block">
        <h3 className="settings-shell__panel-title">Add a database</h3>
        <div className="settings-shell__row">
          <TextField
            label="Database file path"
            className="settings-shell__grow"
            placeholder="D:\backups\corvane.db"
            value={path}
            onChange={(event) => {
              checkSequence.current++;
              setPath(event.target.value);
              setPreview(null);
            }}
          />
          <button type="button" className="button" disabled={check.isPending} onClick={() => check.mutate(path)}>
            Check file
          </button>
        </div>
        {preview !== null &&
          (preview.result.blocked !== null ? (
            <p>{preview.result.blocked}</p>
          ) : (
            <div>
              <p>
                Looks good: schema {preview.result.schemaVersion ?? "—"}, {formatByteSize(preview.result.sizeBytes)}, {preview.result.durableRecords} saved records.
              </p>
              {preview.result.warnings.map((warning, index) => (
                <p key={index}>{warning}</p>
              ))}
              <button type="button" className="button button--primary" disabled={add.isPending} onClick={() => add.mutate(preview.path)}>
                Add to list
              </button>
            </div>
          ))}
      </div>
      <div className="settings-shell__block">
        <h3 className="settings-shell__panel-title">Export a copy</h3>
        <p className="settings-section__description">
          Saves a complete, checked copy of the database in use to a folder you choose. Use it as a backup or to move your setup to another computer. It
          never replaces anything.
        </p>
        <div className="settings-shell__row">
          <TextField label="Export folder" className="settings-shell__grow" placeholder="E:\Lumvale\exports" value={folder} onChange={(event) => setFolder(event.target.value)} />
          <button type="button" className="button" disabled={copy.isPending} onClick={() => copy.mutate(folder)}>
            {copy.isPending ? "Exporting…" : "Export"}
          </button>
        </div>
        {exported !== null && <p role="status">{exported}</p>}
      </div>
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
