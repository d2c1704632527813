// The selected profile's lifecycle actions (load, unload, verify, smoke benchmark, validate) and
// the provisional receipt of the last smoke benchmark.
import { useState } from "react";
import { smokeBenchmark, startStop, validateOptions, verifyResident, type SmokeReceipt } from "../../../api/modelRuntime";
import type { Act } from "./runtimeData";
import { smokeReport, tokensPerSecond } from "./runtimeRules";
import type { JsonObject } from "../../../lib/json";

type Props = {
  id: string;
  model: string;
  options: JsonObject;
  busy: boolean;
  act: Act;
  onReleased: (ids: string[]) => void;
  onValidated: (errors: string[]) => void;
};

export function ProfileActions({ id, model, options, busy, act, onReleased, onValidated }: Props) {
  const [receipt, setReceipt] = useState<SmokeReceipt | null>(null);
  return (
    <>
      <div className="button-row">
        <ActionButton
          label="Load"
          busy={busy}
          onClick={() => act(async () => (onReleased(await startStop(id, "start")), "Load request completed for " + model + "."))}
        />
        <ActionButton
          label="Unload"
          busy={busy}
          onClick={() => act(async () => (onReleased(await startStop(id, "stop")), "Unload request completed for " + model + "."))}
        />
        <ActionButton
          label="Verify"
          busy={busy}
          onClick={() =>
            act(async () => {
              const answer = await verifyResident(id);
              onReleased(answer.evicted);
              if (!answer.verified) throw new Error("Verification did not find " + model + " resident.");
              return "Verified " + model + " is resident.";
            })
          }
        />
        <ActionButton
          label="Smoke benchmark"
          busy={busy}
          onClick={() =>
            act(async () => {
              const answer = await smokeBenchmark(id);
              onReleased(answer.evicted);
              setReceipt(answer.receipt);
              return smokeReport(model, answer.receipt);
            })
          }
        />
        <ActionButton
          label="Validate runtime settings"
          busy={busy}
          onClick={() =>
            act(async () => {
              const answer = await validateOptions(id, options);
              onValidated(answer.errors);
              if (answer.valid) return "Runtime profile is valid.";
              throw new Error(answer.errors.length > 0 ? answer.errors.join("; ") : "Profile is invalid.");
            })
          }
        />
      </div>
      {receipt !== null && <SmokeReceiptPanel receipt={receipt} />}
    </>
  );
}

function ActionButton({ label, busy, onClick }: { label: string; busy: boolean; onClick: () => Promise<void> }) {
  return (
    <button type="button" className="button" disabled={busy} onClick={() => void onClick()}>
      {label}
    </button>
  );
}

function SmokeReceiptPanel({ receipt }: { receipt: SmokeReceipt }) {
  const rate = tokensPerSecond(receipt.decodeTps);
  return (
    <div className="catalog-panel" aria-label="Provisional smoke receipt">
      <strong>Provisional smoke receipt</strong>
      <p>
        {(rate !== null
          ? rate + (receipt.throughputSource === "provider" ? " · provider reported" : " · wall-clock estimate")
          : "Throughput unavailable") +
          (receipt.completionTokens !== undefined ? " · " + receipt.completionTokens + " tokens" : "") +
          (receipt.inferenceDurationMs !== undefined ? " · " + (receipt.inferenceDurationMs / 1000).toFixed(1) + "s" : "")}
      </p>
      {(receipt.persistenceId ?? "") !== "" && <code className="small">{receipt.persistenceId}</code>}
    </div>
  );
}
