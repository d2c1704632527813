// The version-trend section: paired bars per version whose bars drill down into their items, over its table.
import { type AnalysisResult, type VersionRow } from "../../../api/experimentAnalysis";
import { type Column } from "../../../components/DataTable";
import { contextLine, numericOrZero, percentText, versionDrill, clamp01, dash } from "./analysisRules";
import { AnalysisTable, Section } from "./analysisSectionParts";
import { drillProps, type DrillHandler } from "./drillProps";

const VERSION_COLUMNS: Column<VersionRow>[] = [
  { header: "Dataset version", cell: (row) => dash(row.dataset_version) },
  { header: "Arm", cell: (row) => row.arm_id || "unassigned" },
  { header: "Model identity", cell: (row) => dash(row.model_identity_hash) },
  { header: "Profile", cell: (row) => dash(row.profile_id) },
  { header: "Prompt", cell: (row) => dash(row.prompt_hash) },
  { header: "Evaluator", cell: (row) => `${dash(row.evaluator_id)} v${dash(row.evaluator_version)}` },
  { header: "Verifier", cell: (row) => `${dash(row.verifier_id)} · ${dash(row.verifier_hash)}` },
  { header: "Evidence class", cell: (row) => dash(row.evidence_class) },
  { header: "Denominator", cell: (row) => dash(row.denominator) },
  { header: "Compilation", cell: (row) => percentText(row.compilation_success_rate) },
  { header: "Accuracy", cell: (row) => percentText(row.denotation_accuracy) },
];

export function Versions({ result, onDrill }: { result: AnalysisResult<VersionRow>; onDrill: DrillHandler }) {
  const rows = result.rows;
  const width = Math.max(640, rows.length * 90);
  return (
    <Section title="Accuracy and compilation by compatible version" result={result} context={contextLine(result)}>
      <p className="analysis__note">
        Each bar pair is isolated by dataset, arm, exact model, prompt, evaluator, verifier, and evidence class.
      </p>
      {rows.length === 0 ? (
        <p className="analysis__empty">No compatible version groups match these filters.</p>
      ) : (
        <>
          <div className="analysis__scroll">
            <svg className="analysis__chart" viewBox={`0 0 ${width} 230`} width={width} height={230} role="img" aria-label="Version chart">
              {rows.map((row, i) => {
                const x = 50 + 90 * i;
                const compilation = clamp01(numericOrZero(row.compilation_success_rate)) * 140;
                const accuracy = clamp01(numericOrZero(row.denotation_accuracy)) * 140;
                const drill = versionDrill(row);
                return (
                  <g key={i} {...drillProps(drill.label, () => onDrill(drill))}>
                    <rect x={x} y={180 - compilation} width={25} height={compilation} fill="#2563eb" />
                    <rect x={x + 28} y={180 - accuracy} width={25} height={accuracy} fill="#16a34a" />
                    <text x={x} y={202} fontSize={10}>
                      {`${row.dataset_version || "unknown"}/${row.arm_id || "—"}`.slice(0, 12)}
                    </text>
                  </g>
                );
              })}
            </svg>
          </div>
          <p className="analysis__caption">Blue: compilation success · Green: denotation accuracy</p>
          <div className="analysis__scroll">
            <AnalysisTable rows={rows} columns={VERSION_COLUMNS} />
          </div>
        </>
      )}
    </Section>
  );
}
