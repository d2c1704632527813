import type { ReactNode } from "react";
import { Alert } from "../../../components/Alert";
import type { StorageRunner } from "./useStorageRunner";

/** The section's amber box; an error, so it is announced. */
export function AmberError({ children }: { children: ReactNode }) {
  return (
    <div className="alert alert--warning" role="alert">
      {children}
    </div>
  );
}

/** The runner's last notice, or its error in the amber box with "Create the folder" when offered. */
export function RunnerNotices({ runner }: { runner: StorageRunner }) {
  return (
    <>
      {runner.error !== null && (
        <AmberError>
          <span>{runner.error}</span>
          {runner.createOffer !== null && (
            <button type="button" className="button storage__inline-button" disabled={runner.busy !== null} onClick={runner.createOffer}>
              Create the folder
            </button>
          )}
        </AmberError>
      )}
      {runner.notice !== null && <Alert tone="success">{runner.notice}</Alert>}
    </>
  );
}
