// How the evidence screen reads a card's status and which card the path opens.
import type { EvidenceCard } from "../../../api/experimentEvidence";
import { pathSegment } from "../../../api/request";

export type StatusTone = "green" | "amber" | "neutral";

/** The review status, else the card status, else "unknown", with its colour. */
export function cardStatus(card: EvidenceCard): { text: string; tone: StatusTone } {
  const status = card.reviewStatus || card.cardStatus || "unknown";
  if (status === "reviewed" || status.startsWith("accepted")) return { text: status, tone: "green" };
  if (status === "awaiting_review") return { text: status, tone: "amber" };
  return { text: status, tone: "neutral" };
}

export const EVIDENCE_ROUTE = "/evidence";

/** The id of the card an address opens ("/evidence/{id}"); null for the list alone. */
export function openCardId(pathname: string): string | null {
  if (!pathname.startsWith(EVIDENCE_ROUTE + "/")) return null;
  const segment = pathname.slice(EVIDENCE_ROUTE.length + 1);
  if (segment === "" || segment.includes("/")) return null;
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

export function cardPath(id: string): string {
  return EVIDENCE_ROUTE + "/" + pathSegment(id);
}

export function cardId(card: EvidenceCard): string {
  return card.id ?? "";
}
