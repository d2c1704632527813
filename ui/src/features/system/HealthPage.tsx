import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { HEALTH_REFRESH_MS, systemKeys, systemQueries } from "../../api/system";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { messageOf } from "../../lib/readers";
import { PageHead } from "./PageHead";
import { CrashDiagnostics } from "./health/CrashDiagnostics";
import { Dot } from "./health/Dot";
import { LifecycleTile } from "./health/LifecycleTile";
import { MeshNodes } from "./health/MeshNodes";
import { Runners } from "./health/Runners";
import { statusTone } from "./systemRules";

export function HealthPage() {
  const queryClient = useQueryClient();
  const query = useQuery({ ...systemQueries.health, refetchInterval: HEALTH_REFRESH_MS });
  const [actionError, setActionError] = useState<string | null>(null);
  const snapshot = query.data;
  const refresh = () => queryClient.invalidateQueries({ queryKey: systemKeys.health });
  const error = actionError ?? (query.error ? messageOf(query.error, "Failed to load health") : null);

  return (
    <section className="page system">
      <PageHead title="Health" queryKey={systemKeys.health} />
      {error !== null && <Alert tone="error">{error}</Alert>}
      {snapshot === undefined ? (
        query.isPending && <Busy label="Loading..." />
      ) : (
        <>
          <div className="system__tiles">
            <div className="tile">
              <h2 className="tile__title">System</h2>
              <Dot tone={statusTone(snapshot.status)}>{snapshot.status || "unknown"}</Dot>
            </div>
            <CrashDiagnostics stored={snapshot.crashDiagnosticsEnabled} onFailed={() => void refresh()} />
            <LifecycleTile lifecycle={snapshot.lifecycle} />
          </div>
          <Runners snapshot={snapshot} />
          <MeshNodes snapshot={snapshot} onError={setActionError} refresh={refresh} />
        </>
      )}
    </section>
  );
}
