// The database panel's two forms: adding a database file after checking it, and exporting a
// copy of the one in use. Each reports to the panel's one banner.
import { useMutation } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { exportDatabase, previewDatabase, registerDatabase, type DatabasePreview } from "../../../api/settingsShell";
import { TextField } from "../../../components/Field";
import { formatByteSize } from "../../../lib/format";

export type BannerReport = {
  /** A request went through: the banner goes. */
  succeeded: () => void;
  /** A request failed: the banner says why. */
  failed: (error: unknown) => void;
};

export function AddDatabase({ report, onAdded }: { report: BannerReport; onAdded: () => void }) {
  const [path, setPath] = useState("");
  const [preview, setPreview] = useState<{ path: string; result: DatabasePreview } | null>(null);
  // Only the newest check of a path may show: an older reply, or one for a path since edited, is dropped.
  const checkSequence = useRef(0);
  const check = useMutation({
    mutationFn: async (candidate: string) => {
      const sequence = ++checkSequence.current;
      const result = await previewDatabase(candidate);
      return { sequence, candidate, result };
    },
    onSuccess: ({ sequence, candidate, result }) => {
      if (sequence !== checkSequence.current) return;
      report.succeeded();
      setPreview({ path: candidate, result });
    },
    onError: report.failed,
  });
  const add = useMutation({
    mutationFn: registerDatabase,
    onSuccess: () => {
      report.succeeded();
      checkSequence.current++;
      setPath("");
      setPreview(null);
      onAdded();
    },
    onError: report.failed,
  });

  return (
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
              Looks good: schema {preview.result.schemaVersion ?? "—"}, {formatByteSize(preview.result.sizeBytes)},{" "}
              {preview.result.durableRecords} saved records.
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
  );
}

export function ExportCopy({ report }: { report: BannerReport }) {
  const [folder, setFolder] = useState("");
  const [exported, setExported] = useState<string | null>(null);
  const copy = useMutation({
    mutationFn: exportDatabase,
    onMutate: () => setExported(null),
    onSuccess: (saved) => {
      report.succeeded();
      setExported("Saved " + formatByteSize(saved.sizeBytes) + " to " + saved.path + " (checksum " + saved.sha256.slice(0, 12) + "…).");
    },
    onError: report.failed,
  });
  return (
    <div className="settings-shell__block">
      <h3 className="settings-shell__panel-title">Export a copy</h3>
      <p className="settings-section__description">
        Saves a complete, checked copy of the database in use to a folder you choose. Use it as a backup or to move your setup to another
        computer. It never replaces anything.
      </p>
      <div className="settings-shell__row">
        <TextField
          label="Export folder"
          className="settings-shell__grow"
          placeholder="E:\Lumvale\exports"
          value={folder}
          onChange={(event) => setFolder(event.target.value)}
        />
        <button type="button" className="button" disabled={copy.isPending} onClick={() => copy.mutate(folder)}>
          {copy.isPending ? "Exporting…" : "Export"}
        </button>
      </div>
      {exported !== null && <p role="status">{exported}</p>}
    </div>
  );
}
