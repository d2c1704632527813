import { useId, useState } from "react";
import { formatRuntimeBytes } from "../../../lib/format";
import { AmberError } from "./AmberError";
import { backendLabel, choiceBytes, installBlocked, planVerdict, verdictText } from "./localAiRules";
import type { InstallPlan } from "../../../api/localAi";

/**
 * The install plan before anything is downloaded: the build chosen for this computer, where it
 * goes and whether it fits, the licences, and another published build when the user wants one.
 */
export function RuntimeReview({
  plan,
  busy,
  error,
  onInstall,
  onUseExisting,
  onCancel,
}: {
  plan: InstallPlan;
  busy: boolean;
  error: string | null;
  /** The build the user picked instead of the primary one, or null. */
  onInstall: (preferBuildId: string | null) => void;
  onUseExisting: (path: string) => void;
  onCancel: () => void;
}) {
  const titleId = useId();
  const primary = plan.selection?.primary ?? {};
  const primaryId = primary.id ?? "";
  const choices = plan.choices;
  const [picked, setPicked] = useState(primaryId);
  const existingPath = plan.existing?.executablePath ?? "";
  const target = plan.target;
  const freeDisk = plan.compatibility?.disk?.freeBytes;
  const chosenBackend = choices.find((choice) => (choice.id ?? "") === picked)?.backend ?? primary.backend;
  const warning = plan.manifest?.warning ?? "";
  const reason = plan.selection?.reason ?? "";

  let targetLine = "";
  if (target !== undefined) {
    const free = target.freeBytes;
    targetLine =
      "Installs to " +
      (target.path ?? "") +
      " (" +
      (target.label ?? "") +
      (free !== undefined ? ", " + formatRuntimeBytes(free) + " free" : "") +
      ").";
    if (target.usable === false) {
      targetLine += " It can't be used right now: " + (target.reason || "unavailable") + ". Choose another location in Settings > Storage.";
    }
  }

  return (
    <div className="dialog-backdrop">
      <div className="dialog local-ai__review" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="dialog__title">
          Review local AI setup
        </h2>
        {existingPath !== "" && (
          <p>
            {"A working llama-server was already found at " + existingPath + ". "}
            <button type="button" className="button" disabled={busy} onClick={() => onUseExisting(existingPath)}>
              Use it instead (no download)
            </button>
          </p>
        )}
        {primaryId !== "" ? (
          <>
            <p>{"Best match for your computer: " + backendLabel(chosenBackend) + "." + (reason !== "" ? " " + reason + "." : "")}</p>
            <p>
              {"Download " +
                formatRuntimeBytes(plan.downloadBytes ?? 0) +
                "; needs about " +
                formatRuntimeBytes(plan.installedBytes ?? 0) +
                " on disk once unpacked" +
                (freeDisk !== undefined ? " (" + formatRuntimeBytes(freeDisk) + " free)" : "") +
                "."}
            </p>
          </>
        ) : (
          <p>No runtime is published for this computer yet.</p>
        )}
        {targetLine !== "" && <p>{targetLine}</p>}
        <p>{"Disk check: " + verdictText(planVerdict(plan)) + "."}</p>
        {warning !== "" && <p className="local-ai__warning">{warning}</p>}
        <p className="local-ai__hint">
          {"llama.cpp is MIT licensed." +
            ((primary.backend ?? "").startsWith("cuda")
              ? " This software contains source code provided by NVIDIA Corporation (CUDA runtime libraries)."
              : "") +
            " Models are chosen and downloaded separately, with their own licences. After the runtime is ready, configure llama-server models below."}
        </p>
        {choices.length > 0 && (
          <details>
            <summary>Advanced: choose a different version</summary>
            <div role="radiogroup" aria-label="Advanced: choose a different version">
              {choices.map((choice) => {
                const id = choice.id ?? "";
                return (
                  <label key={id} className="check">
                    <input type="radio" name="runtime-build" checked={picked === id} onChange={() => setPicked(id)} />
                    {backendLabel(choice.backend) +
                      " · build " +
                      (choice.llamaCppBuild ?? "") +
                      " · " +
                      formatRuntimeBytes(choiceBytes(choice))}
                  </label>
                );
              })}
            </div>
          </details>
        )}
        {error !== null && <AmberError>{error}</AmberError>}
        <div className="dialog__actions">
          <button type="button" className="button button--ghost" onClick={onCancel}>
            Cancel
          </button>
          <button
            type="button"
            className="button button--primary"
            disabled={busy || installBlocked(plan)}
            onClick={() => onInstall(picked !== "" && picked !== primaryId ? picked : null)}
          >
            Download and install
          </button>
        </div>
      </div>
    </div>
  );
}
