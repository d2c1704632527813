import { CircleAlert, CircleCheck, Globe, LoaderCircle } from "lucide-react";
import { useBackendStatus, type BackendStatusView } from "./backendStatus";

function StatusLine({ status, error }: BackendStatusView) {
  if (error !== null) {
    return (
      <p className="placeholder__status placeholder__status--error" role="alert">
        <CircleAlert aria-hidden="true" size={16} />
        <span>{error}</span>
      </p>
    );
  }
  if (status === null) {
    return (
      <p className="placeholder__status">
        <Globe aria-hidden="true" size={16} />
        <span>Browser preview</span>
      </p>
    );
  }
  return (
    <p
      className={"placeholder__status" + (status.ready ? " placeholder__status--ready" : "")}
      role="status"
      aria-live="polite"
      aria-busy={!status.ready}
    >
      {status.ready ? (
        <CircleCheck aria-hidden="true" size={16} />
      ) : (
        <LoaderCircle aria-hidden="true" size={16} className="placeholder__spinner" />
      )}
      <span>{status.phase}</span>
    </p>
  );
}

export function PlaceholderScreen() {
  const view = useBackendStatus();
  return (
    <main className="placeholder">
      <div className="placeholder__card">
        <img className="placeholder__logo" src="/favicon.png" alt="" width={88} height={88} />
        <h1 className="placeholder__name">Corvane</h1>
        <StatusLine {...view} />
      </div>
    </main>
  );
}
