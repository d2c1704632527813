// The local model inventory as the lab last read it.
import { formatDuration, shortModelName } from "../../../lib/format";
import { toText } from "../../../lib/text";
import { textsOf } from "./labRules";
import { finiteOrNull, recordsOf } from "../../../lib/readers";
import { rate, Section } from "./labParts";

export function Inventory({ raw }: { raw: Record<string, unknown> }) {
  const inventory = recordsOf(raw.inventory);
  const scorecards = recordsOf(raw.scorecards);
  return (
    <>
      <Section title="Inventory" note={inventory.length + " discovered"}>
        <ul>
          {inventory.map((entry, index) => {
            const size = finiteOrNull(entry.sizeBytes);
            return (
              <li key={index}>
                {toText(entry.name)} <span className="lab-muted">{toText(entry.provider) || "local"}</span> {size !== null && size > 0 ? (size / 1e9).toFixed(1) + " GB" : "unknown"}{" "}
                {toText(entry.parameterSize)} {toText(entry.quantization)}
              </li>
            );
          })}
        </ul>
      </Section>
      <Section title="Scorecards" note={scorecards.length + " configured"}>
        <ul>
          {scorecards.map((card, index) => (
            <li key={index}>
              {shortModelName(toText(card.model))} {rate(card.overallPassRate)} <span className="lab-muted">{toText(card.provider)}</span> n={toText(card.measuredTasks, "0")}{" "}
              {formatDuration(finiteOrNull(card.avgDurationMs))} {textsOf(card.roles).join(", ")} {toText(card.recommendation)}
            </li>
          ))}
        </ul>
      </Section>
    </>
  );
}
