import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { Alert } from "../components/Alert";
import { messageOf } from "../lib/readers";
import { useLocalApiOpen } from "../api/fetchWrapper";
import { gpuQueueKeys, gpuQueueQueries, reapOrphanedTickets, REAP_FAILED, type GpuAlert, type GpuDiagnosis } from "../api/gpuQueue";

export const GPU_POLL_MS = 3000;

// A failed poll keeps the last list: the query keeps its data and the error is not shown.
const POLL = { refetchInterval: GPU_POLL_MS, retry: false, refetchOnWindowFocus: false } as const;

/** The banners' polls, which wait while the services are not ready (the gate says why). */
function usePoll() {
  return { ...POLL, enabled: useLocalApiOpen() };
}

function holdersText(alert: GpuAlert): string | null {
  if (alert.holders.length === 0) return null;
  const joined = alert.holders.join(", ");
  return (alert.message ?? "").includes(joined) ? null : "held by " + joined;
}

function AlertLine({ alert }: { alert: GpuAlert }) {
  const parts: string[] = [];
  if (alert.model !== undefined) parts.push(alert.model);
  if (alert.laneId !== undefined) parts.push(alert.laneId);
  if (alert.waitedMs !== undefined) {
    parts.push("waited " + Math.round(alert.waitedMs / 1000) + " s");
  }
  if (parts.length === 0) return null;
  return (
    <p className="gpu-banner__line" title={alert.laneId}>
      {parts.join(" · ")}
    </p>
  );
}

export function GpuAlerts() {
  const { data: alerts = [] } = useQuery({ ...gpuQueueQueries.alerts, ...usePoll() });
  if (alerts.length === 0) return null;
  return (
    <div className="gpu-banners">
      {alerts.map((alert, index) => {
        const held = holdersText(alert);
        return (
          <Alert key={(alert.ticketId ?? String(index)) + ":" + index} tone={alert.level === "warn" ? "warning" : "error"}>
            <p className="gpu-banner__message">
              <strong>{alert.message ?? ""}</strong>
              {held !== null && <> {held}</>}
            </p>
            <AlertLine alert={alert} />
          </Alert>
        );
      })}
    </div>
  );
}

const RED_KINDS = new Set(["orphaned", "orphaned-ahead", "static-split"]);
const REAPABLE_KINDS = new Set(["orphaned", "orphaned-ahead"]);

function reapedText(count: number): string | null {
  if (count <= 0) return null;
  return "Reaped " + count + " orphaned " + (count === 1 ? "ticket" : "tickets") + ".";
}

export function GpuDiagnoses() {
  const queryClient = useQueryClient();
  const { data: diagnoses = [] } = useQuery({ ...gpuQueueQueries.diagnosis, ...usePoll() });
  const [result, setResult] = useState<{ text: string; failed: boolean } | null>(null);
  const reap = useMutation({
    mutationFn: reapOrphanedTickets,
    onMutate: () => setResult(null),
    onSuccess: (reply) => {
      queryClient.setQueryData<GpuDiagnosis[]>(gpuQueueKeys.diagnosis, reply.diagnoses);
      const text = reapedText(reply.reapedCount);
      setResult(text === null ? null : { text, failed: false });
    },
    onError: (error) => setResult({ text: messageOf(error, REAP_FAILED), failed: true }),
  });

  if (diagnoses.length === 0 && result === null) return null;
  const reapable = diagnoses.some((diagnosis) => REAPABLE_KINDS.has(diagnosis.kind ?? ""));
  return (
    <div className="gpu-banners">
      {diagnoses.map((diagnosis, index) => {
        const kind = diagnosis.kind ?? "";
        return (
          <Alert key={kind + ":" + (diagnosis.ticketId ?? "") + ":" + index} tone={RED_KINDS.has(kind) ? "error" : "warning"}>
            <p className="gpu-banner__message">
              <strong className="gpu-banner__kind">{kind.toUpperCase()}</strong> {diagnosis.message ?? ""}
            </p>
            {diagnosis.action !== undefined && <p className="gpu-banner__line">{diagnosis.action}</p>}
          </Alert>
        );
      })}
      {reapable && (
        <button type="button" className="button" disabled={reap.isPending} onClick={() => reap.mutate()}>
          Reap orphaned tickets
        </button>
      )}
      {result !== null && (result.failed ? <Alert tone="error">{result.text}</Alert> : <Alert tone="success">{result.text}</Alert>)}
    </div>
  );
}
