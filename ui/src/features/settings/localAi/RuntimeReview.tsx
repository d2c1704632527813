import { useId, useState } from "react";
import { formatRuntimeBytes } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { AmberError } from "./AmberError";
import { backendLabel, choiceBytes, installBlocked, planVerdict, verdictText } from "./localAiRules";
import { finiteOrNull, recordOf, recordsOf, stringOf } from "../../../lib/readers";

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
  plan: Record<string, unknown>;
  busy: boolean;
  error: string | null;
  /** The build the user picked instead of the primary one, or null. */
  onInstall: (preferBuildId: string | null) => void;
  onUseExisting: (path: string) => void;
  onCancel: () => void;
}) {
  const titleId = useId();
  const selection = recordOf(plan.selection);
  const primary = recordOf(selection.primary);
  const primaryId = stringOf(primary.id);
  const choices = recordsOf(plan.choices);
  const [picked, setPicked] = useState(primaryId);
  const existingPath = stringOf(recordOf(plan.existing).executablePath);
  const target = recordOf(plan.target);
  const freeDisk = finiteOrNull(recordOf(recordOf(plan.compatibility).disk).freeBytes);
  const chosenBackend = choices.find((choice) => stringOf(choice.id) === picked)?.backend ?? primary.backend;
  const warning = stringOf(recordOf(plan.manifest).warning);
  const reason = stringOf(selection.reason);

  let targetLine = "";
  if (Object.keys(target).length > 0) {
    const free = finiteOrNull(target.freeBytes);
    targetLine = "Installs to " + toText(target.path) + " (" + toText(target.label) + (free !== null ? ", " + formatRuntimeBytes(free) + " free" : "") + ").";
    if (target.usable === false) {
      targetLine += " It can't be used right now: " + (stringOf(target.reason) || "unavailable") + ". Choose another location in Settings > Storage.";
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
                formatRuntimeBytes(finiteOrNull(plan.downloadBytes) ?? 0) +
                "; needs about " +
                formatRuntimeBytes(finiteOrNull(plan.installedBytes) ?? 0) +
                " on disk once unpacked" +
                (freeDisk !== null ? " (" + formatRuntimeBytes(freeDisk) + " free)" : "") +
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
            (stringOf(primary.backend).startsWith("cuda") ? " This software contains source code provided by NVIDIA Corporation (CUDA runtime libraries)." : "") +
            " Models are chosen and downloaded separately, with their own licences. After the runtime is ready, configure llama-server models below."}
        </p>
        {choices.length > 0 && (
          <details>
            <summary>Advanced: choose a different version</summary>
            <div role="radiogroup" aria-label="Advanced: choose a different version">
              {choices.map((choice) => {
                const id = stringOf(choice.id);
                return (
                  <label key={id} className="check">
                    <input type="radio" name="runtime-build" checked={picked === id} onChange={() => setPicked(id)} />
                    {backendLabel(choice.backend) + " · build " + toText(choice.llamaCppBuild) + " · " + formatRuntimeBytes(choiceBytes(choice))}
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
