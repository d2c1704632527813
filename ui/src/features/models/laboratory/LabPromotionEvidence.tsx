// The promotion evidence per model: its state, pass rate and whether it was repeated.
import { shortModelName } from "../../../lib/format";
import type { Promotion } from "./labRules";
import { rate } from "./labText";
import { Section } from "./Section";

export function LabPromotionEvidence({ promotions }: { promotions: Promotion[] }) {
  const badge: Record<string, string> = { promoted: "green", candidate: "cyan", unmeasured: "muted", excluded: "red" };
  return (
    <Section title="Promotion Evidence" note="strict 90% plus repeat">
      <ul>
        {promotions.map((p) => (
          <li key={p.modelId}>
            {shortModelName(p.model)} <span className={"lab-tone--" + (badge[p.state] ?? "muted")}>{p.state}</span> {rate(p.passRate)} n=
            {p.measuredTasks ?? "0"} {p.repeated === true ? "repeat ok" : "needs repeat"}{" "}
            <span className="lab-muted">{p.reasons[0] ?? "No note"}</span>
          </li>
        ))}
      </ul>
    </Section>
  );
}
