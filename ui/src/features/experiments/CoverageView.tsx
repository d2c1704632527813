import { useQuery } from "@tanstack/react-query";
import { ShieldCheck } from "lucide-react";
import { experimentsQueries, type Coverage, type DominatedModel } from "../../api/experiments";
import { VirtualRows, VirtualTable } from "../../components/VirtualRows";
import { shortModelName } from "../../lib/format";
import { coverageMark, coverageTotals, evidenceChip, gapsText } from "./experimentRules";
import { ErrorBox, Loaded, PageHeader, RefreshButton, Tile } from "./parts";
import { messageOf } from "../../lib/readers";

export function CoverageView() {
  const coverage = useQuery(experimentsQueries.coverage);
  const prune = useQuery(experimentsQueries.prune);
  const refresh = () => {
    void coverage.refetch();
    void prune.refetch();
  };
  return (
    <div className="experiments__subview">
      <PageHeader
        level={2}
        title="Coverage"
        icon={ShieldCheck}
        subtitle="which (model × task-family) cells are measured — the SLO: no empty cell for a routed family"
      >
        <RefreshButton onClick={refresh} />
      </PageHeader>
      <ErrorBox messages={[coverage.isError ? messageOf(coverage.error, "Failed to load coverage") : null]} />
      <Loaded query={coverage}>
        {(data) =>
          data.families.length === 0 ? (
            <p className="experiments__empty-line">No coverage data yet. Seed the map with corvane eval.</p>
          ) : (
            <CoverageBody coverage={data} dominated={prune.data ?? []} />
          )
        }
      </Loaded>
    </div>
  );
}

const RING = { size: 130, radius: 52, stroke: 12 };

function CoverageRing({ measured, total, percent, cellsText }: { measured: number; total: number; percent: number; cellsText: string }) {
  const centre = RING.size / 2;
  const circumference = 2 * Math.PI * RING.radius;
  const filled = total === 0 ? 0 : (measured / total) * circumference;
  return (
    <figure className="experiments__ring">
      <svg
        width={RING.size}
        height={RING.size}
        viewBox={`0 0 ${RING.size} ${RING.size}`}
        role="img"
        aria-label={`${percent}% measured, ${cellsText}`}
      >
        <circle cx={centre} cy={centre} r={RING.radius} fill="none" className="experiments__ring-track" strokeWidth={RING.stroke} />
        <circle
          cx={centre}
          cy={centre}
          r={RING.radius}
          fill="none"
          stroke="#10b981"
          strokeWidth={RING.stroke}
          strokeDasharray={`${filled} ${circumference}`}
          strokeLinecap="butt"
          transform={`rotate(-90 ${centre} ${centre})`}
        />
        <text x={centre} y={centre + 7} textAnchor="middle" className="experiments__ring-percent">
          {percent}%
        </text>
      </svg>
      <figcaption>{cellsText}</figcaption>
    </figure>
  );
}

function CoverageBody({ coverage, dominated }: { coverage: Coverage; dominated: DominatedModel[] }) {
  const totals = coverageTotals(coverage);
  return (
    <>
      <div className="experiments__coverage-top">
        <CoverageRing {...totals} />
        <div className="experiments__tiles">
          <Tile label="measured" value={totals.measured} />
          <Tile label="open cells" value={coverage.openCells ?? 0} />
          <Tile label="families" value={coverage.families.length} />
          <Tile label={"min " + (coverage.minSamples ?? "—") + " samples"} value={"tier " + (coverage.vramTier ?? "—")} />
        </div>
      </div>

      <div className="experiments__scroll">
        <VirtualTable
          className="experiments__coverage"
          label="Coverage grid"
          head={
            <tr>
              <th scope="col">
                <span className="experiments__sr-only">Model</span>
              </th>
              {coverage.families.map((family, index) => (
                <th key={index} scope="col" className="experiments__coverage-head">
                  <span>{family.domain}</span>
                  <span>{family.contextDepth}</span>
                  <span className="experiments__muted">{gapsText(family.gaps)}</span>
                </th>
              ))}
            </tr>
          }
          items={totals.models}
          rowKey={(model) => model}
          rowHeight={30}
          render={(model) => (
            <>
              <th scope="row" title={model}>
                {shortModelName(model)}
              </th>
              {coverage.families.map((family, index) => {
                const row = family.rows.find((candidate) => (candidate.modelId ?? "") === model);
                const mark = coverageMark(row?.status);
                const n = row?.n ?? 0;
                return (
                  <td key={index} className={"experiments__coverage-cell experiments__coverage-cell--" + mark.tone}>
                    <span>{mark.glyph}</span>
                    {n > 0 && <span className="experiments__coverage-n">n={n}</span>}
                  </td>
                );
              })}
            </>
          )}
        />
      </div>

      {coverage.unmeasuredModels.length > 0 && (
        <section className="experiments__block" aria-labelledby="unmeasured-title">
          <h3 id="unmeasured-title" className="experiments__block-title">
            Unmeasured models ({coverage.unmeasuredModels.length})
          </h3>
          <VirtualRows
            items={coverage.unmeasuredModels}
            label="Unmeasured models"
            className="experiments__chips"
            rowClassName="experiments__chip"
            rowHeight={28}
            render={(unmeasuredModel) => unmeasuredModel.modelId ?? "—"}
          />
          <p className="experiments__note">Run corvane intake --run to benchmark these into the map.</p>
        </section>
      )}

      {dominated.length > 0 && (
        <section className="experiments__block" aria-labelledby="dominated-title">
          <h3 id="dominated-title" className="experiments__block-title">
            Strictly dominated ({dominated.length})
          </h3>
          <VirtualRows
            items={dominated}
            label="Strictly dominated models"
            className="experiments__dominated"
            rowHeight={60}
            render={(entry) => (
              <>
                <div>
                  <s>{entry.model ?? "—"}</s> <span className="experiments__muted">dominated by</span>{" "}
                  <strong>{entry.dominatedBy ?? "—"}</strong>
                </div>
                <ul className="experiments__chips">
                  {entry.evidenceCells.map((cell, cellIndex) => (
                    <li key={cellIndex} className="experiments__chip">
                      {evidenceChip(cell)}
                    </li>
                  ))}
                </ul>
              </>
            )}
          />
          <p className="experiments__note">
            Advisory — these never win any measured cell. Drop them with corvane prune --prune-config (benchmark history is kept).
          </p>
        </section>
      )}
    </>
  );
}
