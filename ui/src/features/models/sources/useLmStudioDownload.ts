// An LM Studio download: its stored record, and the status reading that resumes from that
// record after a reload, at the endpoint the download was started on.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { modelSourcesQueries, startLmStudioDownload } from "../../../api/modelSources";
import { type LabActions } from "./labActions";
import {
  DOWNLOAD_RECORD_KEY,
  FIRST_STATUS_READ_MS,
  NEXT_STATUS_READ_MS,
  browserStorage,
  storedText,
  followsJob,
  parseDownloadRecord,
  storeDownloadRecord,
  type DownloadJob,
  type DownloadRecord,
} from "./sourceRules";
import { messageOf } from "../../../lib/readers";

export interface LmStudioDownload {
  record: DownloadRecord | null;
  start: (endpoint: string, model: string, quantization: string) => Promise<boolean>;
  refresh: () => void;
  dismiss: () => void;
}

const readRecord = (): DownloadRecord | null => parseDownloadRecord(storedText(DOWNLOAD_RECORD_KEY));

export function useLmStudioDownload(actions: LabActions): LmStudioDownload {
  const queryClient = useQueryClient();
  const [record, setRecord] = useState<DownloadRecord | null>(readRecord);
  const actionsRef = useRef(actions);
  actionsRef.current = actions;

  // Each answer replaces the stored record; a record dismissed is removed.
  useEffect(() => {
    if (record !== null) storeDownloadRecord(browserStorage(), record);
  }, [record]);

  /** Shows what a job's status means and keeps it. */
  const handle = useCallback((endpoint: string, job: DownloadJob) => {
    setRecord({ endpoint, job });
    const lab = actionsRef.current;
    if (job.status === "completed" || job.status === "already_downloaded") {
      lab.setMessage(job.status === "completed" ? "LM Studio download complete." : "LM Studio download already present.");
      lab.reload();
    } else if (job.status === "failed") {
      lab.setError(job.error && job.error !== "" ? job.error : "LM Studio reported that the model download failed.");
    }
  }, []);

  const readOnce = useCallback(
    async (endpoint: string, jobId: string): Promise<DownloadJob | null> => {
      try {
        const job = await queryClient.fetchQuery(modelSourcesQueries.download(endpoint, jobId));
        handle(endpoint, job);
        return job;
      } catch (reason) {
        actionsRef.current.setError(messageOf(reason, "Could not read LM Studio download status."));
        return null;
      }
    },
    [queryClient, handle],
  );

  const following = record !== null && followsJob(record.job) ? { endpoint: record.endpoint, jobId: record.job.jobId } : null;
  const endpoint = following?.endpoint;
  const jobId = following?.jobId;

  // While the job downloads: read 1500 ms after it became so, then 2000 ms after each answer;
  // a failed read is shown and the reading goes on.
  useEffect(() => {
    if (endpoint === undefined || jobId === undefined) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout>;
    const read = async () => {
      const job = await readOnce(endpoint, jobId);
      if (stopped) return;
      if (job === null || followsJob(job)) timer = setTimeout(read, NEXT_STATUS_READ_MS);
    };
    timer = setTimeout(read, FIRST_STATUS_READ_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [endpoint, jobId, readOnce]);

  const start = useCallback(
    async (endpointField: string, model: string, quantization: string) =>
      actionsRef.current.run(
        "lm-studio-download",
        async () => {
          const endpointText = endpointField.trim();
          handle(endpointText, await startLmStudioDownload(endpointText, model.trim(), quantization.trim()));
        },
        { fallback: "LM Studio model download failed." },
      ),
    [handle],
  );

  return {
    record,
    start,
    refresh: () => {
      if (record?.job.jobId !== undefined) void readOnce(record.endpoint, record.job.jobId);
    },
    dismiss: () => {
      try {
        browserStorage()?.removeItem(DOWNLOAD_RECORD_KEY);
      } catch {
        // Nothing to remove where storage is unavailable.
      }
      setRecord(null);
    },
  };
}
