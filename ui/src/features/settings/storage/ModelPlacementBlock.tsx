import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { STORAGE_FALLBACK, cancelCopy, copyToHotCache, storageQueries, type StorageOverview } from "../../../api/storage";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { VirtualRows } from "../../../components/VirtualRows";
import type { Check } from "./CopyToDrive";
import { ModelRow } from "./ModelRow";
import { AmberError, RunnerNotices } from "./RunnerNotices";
import { HOT_CACHE, categoryOrder, jobLine, jobRunning } from "./storageRules";
import { useStorageRunner } from "./useStorageRunner";
import { messageOf } from "../../../lib/readers";

const COPY_POLL_MS = 1000;

/** Where each llama-server model lives: its copies, pins, hot-cache choice and copies to other drives. */
export function ModelPlacementBlock({ overview }: { overview: StorageOverview }) {
  const runner = useStorageRunner();
  const hotCacheOrder = categoryOrder(overview, HOT_CACHE).join("\n");
  const placement = useQuery({
    ...storageQueries.placement,
    // One timer while a copy runs; it stops when the job ends and when the block unmounts.
    refetchInterval: (query) => (jobRunning(query.state.data?.job) ? COPY_POLL_MS : false),
  });
  const preferences = useQuery(storageQueries.preferences(hotCacheOrder));
  const hotCache = useQuery(storageQueries.hotCache(hotCacheOrder));
  const [checks, setChecks] = useState<Record<string, Check>>({});

  let body;
  if (placement.data === undefined) {
    body = placement.isError ? (
      <AmberError>{messageOf(placement.error, STORAGE_FALLBACK)}</AmberError>
    ) : (
      <Busy label="Looking for your models…" />
    );
  } else if (placement.data.models.length === 0) {
    body = <p className="storage__muted">No llama-server models are set up yet. Add one in Models and it will show up here.</p>;
  } else {
    const { models, job } = placement.data;
    const jobActive = jobRunning(job);
    const line = job === null ? null : jobLine(job);
    const preferred = preferences.data ?? [];
    const enabled = hotCache.data?.enabled === true;
    body = (
      <>
        {line !== null &&
          (line.tone === "warning" ? (
            <AmberError>{line.text}</AmberError>
          ) : (
            <Alert tone={line.tone}>
              <span>{line.text}</span>
              {jobActive && (
                <button
                  type="button"
                  className="button storage__inline-button"
                  disabled={runner.busy !== null}
                  onClick={() => void runner.run("cancel", cancelCopy)}
                >
                  Cancel
                </button>
              )}
            </Alert>
          ))}
        {enabled ? (
          <div className="storage__actions">
            <button
              type="button"
              className="button"
              disabled={preferred.length === 0 || runner.busy !== null}
              onClick={() => void runner.run("hot-cache", copyToHotCache, { notice: "Copied the selected models to the fast drive." })}
            >
              {runner.busy === "hot-cache" ? "Copying…" : "Copy selected models to the hot-cache drive now"}
            </button>
            <span className="storage__muted">Selected models are copied there the first time they load, or now with this button.</span>
          </div>
        ) : (
          <p className="storage__muted">
            Optional: if you have a faster drive than the one your models are on, add it above and list it under "Hot cache" to keep copies
            of your most-used models there. Not needed with a single drive.
          </p>
        )}
        <VirtualRows
          items={models}
          label="Models"
          className="storage-models"
          rowClassName="storage-model"
          rowLabel={(model) => model.id}
          rowHeight={180}
          gap={10}
          scrollerClassName="virtual-rows__scroller--tall"
          rowKey={(model) => model.id}
          render={(model) => (
            <ModelRow
              model={model}
              locations={overview.locations}
              preferred={preferred}
              hotCacheEnabled={enabled}
              caches={hotCache.data?.caches ?? []}
              runner={runner}
              jobActive={jobActive}
              check={checks[model.id]}
              setCheck={(check) =>
                setChecks((before) => {
                  const next = { ...before };
                  if (check === undefined) delete next[model.id];
                  else next[model.id] = check;
                  return next;
                })
              }
              forgetChecks={() => setChecks({})}
            />
          )}
        />
      </>
    );
  }

  return (
    <div className="storage-placement">
      <h3 className="storage__heading">Models</h3>
      <p className="storage__muted">
        Where each model lives. Pin a model to a drive, copy it to another drive, or (if you chose a hot-cache drive above) keep a copy of
        it there. Copying never deletes the original.
      </p>
      <RunnerNotices runner={runner} />
      {body}
    </div>
  );
}
