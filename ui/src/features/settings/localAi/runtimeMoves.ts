// The runtime move's texts: the line for a move job, and a move check as its line.
import { planRuntimeMove, type MoveJob, type MoveRequest } from "../../../api/localAi";
import { formatByteSize } from "../../../lib/format";
import { messageOf } from "../../../lib/readers";
import { movePhase } from "./localAiRules";

export type Check = { ok: true; sizeBytes: number; targetLabel: string; text: string } | { ok: false; text: string };

export function moveLine(job: MoveJob): { text: string; amber: boolean } | null {
  const runtime = job.id ?? "";
  const target = job.targetDir ?? "";
  switch (job.state) {
    case "running": {
      const progress = job.progress;
      const sizes =
        progress !== undefined ? " · " + formatByteSize(progress.copiedBytes ?? 0) + " of " + formatByteSize(progress.totalBytes ?? 0) : "";
      return { text: movePhase(progress?.phase) + sizes + " (" + runtime + " → " + target + ")", amber: false };
    }
    case "succeeded":
      return {
        text:
          "Moved " +
          runtime +
          " to " +
          target +
          "." +
          (job.switched === true ? " Corvane now uses the new copy." : "") +
          ((job.fromDir ?? "") !== "" ? " The old copy is still at " + job.fromDir + "; delete it below once you have checked." : ""),
        amber: false,
      };
    case "failed":
      return { text: "The move did not finish: " + (job.error ?? "") + ". Nothing was changed.", amber: true };
    case "cancelled":
      return { text: "The move was cancelled. Nothing was changed.", amber: false };
    default:
      return null;
  }
}

/** A move check as its line: what the move takes, or why it cannot happen. */
export async function checkMove(request: MoveRequest): Promise<Check> {
  try {
    const plan = await planRuntimeMove(request);
    if (plan.ok !== true) return { ok: false, text: plan.reason ?? "The move is not possible." };
    const size = plan.sizeBytes ?? 0;
    const free = plan.freeBytes;
    return {
      ok: true,
      sizeBytes: size,
      targetLabel: plan.targetLabel ?? "",
      text:
        "Copies " +
        formatByteSize(size) +
        " to " +
        (plan.targetDir ?? "") +
        (free !== undefined ? " (" + formatByteSize(free) + " free there)" : "") +
        ". The original stays until you delete it.",
    };
  } catch (failure) {
    return { ok: false, text: messageOf(failure, "Could not check that move.") };
  }
}
