// The local model inventory as the lab last read it.
import type { LabReply } from "../../../api/modelLaboratory";
import { formatDuration, shortModelName } from "../../../lib/format";
import { rate } from "./labText";
import { Section } from "./Section";

export function LabInventory({ lab }: { lab: LabReply }) {
  const { inventory, scorecards } = lab;
  return (
    <>
      <Section title="Inventory" note={inventory.length + " discovered"}>
        <ul>
          {inventory.map((entry, index) => {
            const size = entry.sizeBytes;
            return (
              <li key={index}>
                {entry.name ?? ""} <span className="lab-muted">{entry.provider || "local"}</span>{" "}
                {size !== undefined && size > 0 ? (size / 1e9).toFixed(1) + " GB" : "unknown"} {entry.parameterSize ?? ""}{" "}
                {entry.quantization ?? ""}
              </li>
            );
          })}
        </ul>
      </Section>
      <Section title="Scorecards" note={scorecards.length + " configured"}>
        <ul>
          {scorecards.map((card, index) => (
            <li key={index}>
              {shortModelName(card.model ?? "")} {rate(card.overallPassRate)} <span className="lab-muted">{card.provider ?? ""}</span> n=
              {card.measuredTasks ?? "0"} {formatDuration(card.avgDurationMs)} {card.roles.join(", ")} {card.recommendation ?? ""}
            </li>
          ))}
        </ul>
      </Section>
    </>
  );
}
