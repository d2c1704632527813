// The recommended models to start from, and the download guide of the one chosen.
import type { Recommendation } from "../../../api/localAi";
import { ExternalLink } from "../../../components/ExternalLink";
import { roleLabel } from "../../models";

export function ModelCards({
  cards,
  selected,
  onChoose,
}: {
  cards: Recommendation[];
  selected: string | null;
  onChoose: (card: Recommendation) => void;
}) {
  return (
    <div className="local-ai__cards">
      {cards.map((candidate, index) => {
        const id = candidate.id ?? "";
        return (
          <button
            key={id || index}
            type="button"
            className="local-ai__card"
            aria-pressed={id !== "" && id === selected}
            onClick={() => onChoose(candidate)}
          >
            <span className="local-ai__card-name">{candidate.name ?? ""}</span>
            <span className="local-ai__small">{roleLabel(candidate.role) + " · " + (candidate.quantization ?? "")}</span>
            <span className="local-ai__hint">{candidate.description ?? ""}</span>
            <span className="local-ai__hint">{(candidate.approximateSize ?? "") + " · " + (candidate.hardwareHint ?? "")}</span>
          </button>
        );
      })}
    </div>
  );
}

export function Guide({ card }: { card: Recommendation }) {
  const source = card.sourceLabel || card.sourceUrl || "";
  return (
    <div className="local-ai__guide">
      <p>{(card.name ?? "") + ": " + (card.note ?? "")}</p>
      <p>
        {"Download from "}
        <ExternalLink href={card.sourceUrl}>{source}</ExternalLink>
        {". " + (card.fileHint ?? "") + " Verify the model’s license before using it."}
      </p>
      <p>
        Keep the <code>.gguf</code> file on a local drive that stays connected. Corvane stores the path; it does not move the weights.
      </p>
    </div>
  );
}
