// The database panel's form that adds a database file after checking it; it reports to the
// panel's banner.
import { useMutation } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { previewDatabase, registerDatabase, type DatabasePreview } from "../../../api/settingsShell";
import { TextField } from "../../../components/Field";
import { formatByteSize } from "../../../lib/format";
import type { BannerReport } from "./bannerReport";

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
