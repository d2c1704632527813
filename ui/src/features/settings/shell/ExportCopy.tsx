// The database panel's form that exports a copy of the database in use; it reports to the
// panel's banner.
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { exportDatabase } from "../../../api/settingsShell";
import { TextField } from "../../../components/Field";
import { formatByteSize } from "../../../lib/format";
import type { BannerReport } from "./bannerReport";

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
