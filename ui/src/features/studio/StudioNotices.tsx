// The lines under the toolbar: a draining workflow service, the error line (with a retry when
// the Studio could not connect) and the status line.
import { Alert } from "../../components/Alert";
import type { Admission } from "../../api/workflows";

interface StudioNoticesProps {
  admission: Admission | null;
  error: string;
  status: string;
  /** Null when the connection stands: no retry is offered. */
  onRetry: (() => void) | null;
}

export function StudioNotices({ admission, error, status, onRetry }: StudioNoticesProps) {
  return (
    <>
      {admission?.state === "draining" && (
        <Alert tone="warning" className="studio__admission">
          <p>Workflow service is draining; new runs are disabled.</p>
          {admission.pendingReviewCount > 0 && <p>{admission.pendingReviewCount} paused review(s) remain available to resolve.</p>}
          {admission.reason !== "" && <p>{admission.reason}</p>}
        </Alert>
      )}
      {error !== "" && (
        <Alert tone="error" className="studio__error">
          {error}
          {onRetry !== null && (
            <button type="button" className="button studio__retry" onClick={onRetry}>
              Retry connection
            </button>
          )}
        </Alert>
      )}
      {status !== "" && (
        <p className="studio__status" role="status">
          {status}
        </p>
      )}
    </>
  );
}
