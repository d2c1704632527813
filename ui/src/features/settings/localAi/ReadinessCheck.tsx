import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { checkReadiness, type Readiness } from "../../../api/localAi";
import { Alert } from "../../../components/Alert";
import { AmberError } from "./AmberError";

/** The llama-server service's readiness, asked on demand; the last verdict stays while it is asked again. */
export function ReadinessCheck() {
  const [readiness, setReadiness] = useState<Readiness | null>(null);
  const check = useMutation({ mutationFn: checkReadiness, onSuccess: setReadiness });
  return (
    <div className="local-ai__readiness">
      <p className="local-ai__hint">
        After registration, choose app-wide and provider-specific defaults in the Model assignments panel below. That is the single source
        of truth for llama-server, LM Studio, and Ollama.
      </p>
      <button type="button" className="button" disabled={check.isPending} onClick={() => check.mutate()}>
        {check.isPending ? "Checking llama-server…" : "Check llama-server readiness"}
      </button>
      {readiness !== null &&
        (readiness.ready ? (
          <Alert tone="success">llama-server is ready.</Alert>
        ) : (
          <AmberError>
            {readiness.message !== null ? "llama-server is not ready: " + readiness.message : "llama-server is not ready."}
          </AmberError>
        ))}
    </div>
  );
}
