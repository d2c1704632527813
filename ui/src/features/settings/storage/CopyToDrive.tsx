import { useMutation } from "@tanstack/react-query";
import { STORAGE_FALLBACK, planCopy, startCopy, type CopyPlan, type PlacedModel, type StorageLocation } from "../../../api/storage";
import { formatByteSize } from "../../../lib/format";
import { AmberError } from "./RunnerNotices";
import { locationLabel } from "./storageRules";
import type { StorageRunner } from "./useStorageRunner";
import { messageOf } from "../../../lib/readers";
import { present } from "../../../lib/present";

/** A copy check: the drive chosen, and once checked the plan or why it could not be made. */
export type Check = { target: string; plan?: CopyPlan; error?: string };

/** What a model's row hands on to its copy to another drive: the runner, whether a job runs, and the row's copy check. */
export type CopyCheckProps = {
  runner: StorageRunner;
  jobActive: boolean;
  check: Check | undefined;
  setCheck: (check: Check | undefined) => void;
  forgetChecks: () => void;
};

/** Copies a model's first copy to another drive: choose the drive, check the copy, then start it. */
export function CopyToDrive({
  model,
  targets,
  runner,
  jobActive,
  check,
  setCheck,
  forgetChecks,
}: CopyCheckProps & { model: PlacedModel; targets: StorageLocation[] }) {
  const plan = useMutation({ mutationFn: planCopy });
  const target = check?.target ?? "";
  const request = () => ({ modelId: model.id, fromPath: present(model.copies[0], "the model's first copy").path, toLocationId: target });

  async function runCheck() {
    if (model.copies[0] === undefined || target === "") return;
    try {
      setCheck({ target, plan: await plan.mutateAsync(request()) });
    } catch (failure) {
      setCheck({ target, error: messageOf(failure, STORAGE_FALLBACK) });
    }
  }

  const planned = check?.plan?.ok === true ? check.plan : null;
  return (
    <div className="storage-model__copy">
      <select
        className="field__input"
        aria-label={"Copy " + model.id + " to"}
        value={target}
        disabled={jobActive}
        onChange={(event) => setCheck(event.target.value === "" ? undefined : { target: event.target.value })}
      >
        <option value="">Copy to…</option>
        {targets.map((location) => (
          <option key={location.id} value={location.id}>
            {locationLabel(location)}
          </option>
        ))}
      </select>
      <button type="button" className="button" disabled={jobActive || target === "" || plan.isPending} onClick={() => void runCheck()}>
        Check copy
      </button>
      {check?.error !== undefined && <AmberError>{check.error}</AmberError>}
      {check?.plan?.ok === false && <p className="storage__amber">{check.plan.reason}</p>}
      {planned !== null && (
        <>
          <p className="storage__resolution">
            {"Copies " +
              formatByteSize(planned.sizeBytes) +
              " to " +
              (planned.toPath ?? "") +
              (planned.freeBytes !== undefined ? " (" + formatByteSize(planned.freeBytes) + " free there)" : "") +
              ". The original stays until you delete it."}
          </p>
          <button
            type="button"
            className="button button--primary"
            disabled={jobActive || runner.busy !== null}
            onClick={() => {
              const copy = request();
              forgetChecks();
              void runner.run("copy:" + model.id, () => startCopy(copy));
            }}
          >
            {"Copy " + formatByteSize(planned.sizeBytes) + " to " + (planned.targetLabel ?? "")}
          </button>
        </>
      )}
    </div>
  );
}
