import { useMutation, useQueryClient } from "@tanstack/react-query";
import { saveCrashDiagnostics, systemKeys, type HealthSnapshot } from "../../../api/system";
import { Alert } from "../../../components/Alert";
import { messageOf } from "../../../lib/readers";

/** The crash-report toggle: shows the value being saved until the save answers. */
export function CrashDiagnostics({ stored, onFailed }: { stored: boolean | null; onFailed: () => void }) {
  const queryClient = useQueryClient();
  const save = useMutation({
    mutationFn: saveCrashDiagnostics,
    onSuccess: (kept) =>
      queryClient.setQueryData<HealthSnapshot>(systemKeys.health, (old) => (old ? { ...old, crashDiagnosticsEnabled: kept } : old)),
    onError: onFailed,
  });
  const value = save.isPending ? save.variables : stored;

  return (
    <div className="tile">
      <h2 className="tile__title">Crash Diagnostics</h2>
      <p className="system__note">Sanitized crash reports only; prompts, task content, paths, tokens, and model payloads are excluded.</p>
      <button
        type="button"
        className="button"
        aria-pressed={value === true}
        disabled={save.isPending || value === null}
        onClick={() => value !== null && save.mutate(!value)}
      >
        {value === true ? "On" : "Off"}
      </button>
      {save.isError && <Alert tone="error">{"Failed to update: " + messageOf(save.error, "Request failed")}</Alert>}
    </div>
  );
}
