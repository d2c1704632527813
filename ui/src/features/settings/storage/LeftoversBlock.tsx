import { useQuery } from "@tanstack/react-query";
import { STORAGE_FALLBACK, deleteLeftover, storageQueries, type Leftover } from "../../../api/storage";
import { VirtualRows } from "../../../components/VirtualRows";
import { formatByteSize } from "../../../lib/format";
import { ConfirmButton } from "./ConfirmButton";
import { AmberError, RunnerNotices } from "./RunnerNotices";
import { leftoverSummary } from "./storageRules";
import { useStorageRunner, type StorageRunner } from "./useStorageRunner";
import { messageOf } from "../../../lib/readers";

// Runtime copies that nothing uses are removed from the Local AI section, never from here.
const NOT_DELETABLE_HERE = "runtime-copy-not-in-use";

function LeftoverRow({ item, runner, onDeleted }: { item: Leftover; runner: StorageRunner; onDeleted: () => void }) {
  return (
    <>
      <span className="storage-copy__path">{item.path}</span>
      <span>{" · " + formatByteSize(item.sizeBytes) + " · " + (item.location ?? "")}</span>
      {(item.note ?? "") !== "" && <p className="storage__muted">{item.note}</p>}
      {item.kind !== NOT_DELETABLE_HERE && (
        <ConfirmButton
          label="Delete…"
          title="Delete this for good?"
          message={item.path}
          confirmLabel="Yes, delete"
          disabled={runner.busy !== null}
          onConfirm={() =>
            void runner.run("delete-leftover", () => deleteLeftover(item.path), { notice: "Deleted.", onSuccess: onDeleted })
          }
        />
      )}
    </>
  );
}

/** Leftover files: listed only when asked, deleted one at a time with the path as confirmation. */
export function LeftoversBlock() {
  const runner = useStorageRunner();
  const leftovers = useQuery({ ...storageQueries.leftovers, enabled: false });
  const data = leftovers.data;
  const total = data === undefined ? 0 : (data.totalBytes ?? data.items.reduce((sum, item) => sum + (item.sizeBytes ?? 0), 0));

  return (
    <div className="storage-leftovers">
      <h3 className="storage__heading">Leftover files</h3>
      <p className="storage__muted">
        Interrupted installs, unfinished downloads and cache files the app has no record of. Checking only looks; nothing is deleted unless
        you choose to.
      </p>
      <button type="button" className="button" disabled={leftovers.isFetching} onClick={() => void leftovers.refetch()}>
        Check for leftover files
      </button>
      <RunnerNotices runner={runner} />
      {leftovers.isError && <AmberError>{messageOf(leftovers.error, STORAGE_FALLBACK)}</AmberError>}
      {data !== undefined &&
        (data.items.length === 0 ? (
          <p>No leftover files found.</p>
        ) : (
          <>
            <p>{leftoverSummary(data.items.length, total)}</p>
            <VirtualRows
              items={data.items}
              label="Leftover files"
              className="storage-leftovers__list"
              rowClassName="storage-leftover"
              rowHeight={40}
              gap={10}
              rowKey={(leftover) => leftover.path}
              render={(leftover) => <LeftoverRow item={leftover} runner={runner} onDeleted={() => void leftovers.refetch()} />}
            />
          </>
        ))}
    </div>
  );
}
