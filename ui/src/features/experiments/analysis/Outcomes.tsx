// The outcomes section: a bar per outcome, each a drill-down into its items.
import { type AnalysisResult, type OutcomeRow } from "../../../api/experimentAnalysis";
import { VirtualRows } from "../../../components/VirtualRows";
import { contextLine, matchShare, numericOrZero, outcomeDrill } from "./analysisRules";
import { Section } from "./analysisSectionParts";
import { type DrillHandler } from "./drillProps";

export function Outcomes({ result, onDrill }: { result: AnalysisResult<OutcomeRow>; onDrill: DrillHandler }) {
  const max = Math.max(1, ...result.rows.map((row) => numericOrZero(row.count)));
  return (
    <Section title="Pipeline outcomes" result={result} context={contextLine(result)}>
      {result.rows.length === 0 ? (
        <p className="analysis__empty">No outcome records match these filters.</p>
      ) : (
        <VirtualRows
          items={result.rows}
          label="Outcomes"
          className="analysis__outcomes"
          rowClassName="analysis__outcome"
          rowHeight={26}
          render={(row) => (
            <>
              <button type="button" className="analysis__link" onClick={() => onDrill(outcomeDrill(row))}>
                {row.label ?? ""}
              </button>
              <span className="analysis__bar-track">
                <span className="analysis__bar" style={{ width: (numericOrZero(row.count) / max) * 100 + "%" }} />
              </span>
              <span>{numericOrZero(row.count)}</span>
              <span>{matchShare(row.successes, row.count)}</span>
            </>
          )}
        />
      )}
    </Section>
  );
}
