import { useQuery } from "@tanstack/react-query";
import { Map as MapIcon } from "lucide-react";
import { useMemo } from "react";
import { experimentsQueries } from "../../api/experiments";
import { CapabilityHeatmap } from "./CapabilityHeatmap";
import { CapabilityScatter } from "./CapabilityScatter";
import { CoverageView } from "./CoverageView";
import { capabilityAxes, clearingFloor, readCells } from "./experimentRules";
import { LeaderboardView } from "./LeaderboardView";
import { Collapsible, ErrorBox, Loaded, PageHeader, RefreshButton, Tile } from "./parts";
import { messageOf } from "../../lib/readers";

// The sections below the map, each opened at first when the route names it.
const SECTIONS = [
  { title: "Coverage and sample quality", hint: "minimum sample SLO · gaps · unmeasured models", path: "/coverage", View: CoverageView },
  { title: "Ranked model results", hint: "cheapest-sufficient · pass rate · latency", path: "/leaderboard", View: LeaderboardView },
];

/** The capability map; "/coverage" and "/leaderboard" open it with that section expanded. */
export function CapabilityMapPage({ pathname }: { pathname: string }) {
  const map = useQuery(experimentsQueries.capabilityMap);
  const cells = useMemo(() => readCells(map.data?.cells ?? []), [map.data]);
  const { families, models } = useMemo(() => capabilityAxes(cells), [cells]);

  return (
    <div className="page experiments">
      <PageHeader title="Capability Map" icon={MapIcon} subtitle="model × task-family × VRAM tier — the measured data that drives routing">
        <RefreshButton onClick={() => void map.refetch()} />
      </PageHeader>
      <ErrorBox messages={[map.isError ? messageOf(map.error, "Failed to load the capability map") : null]} />
      <Loaded query={map}>
        {(data) =>
          cells.length === 0 ? (
            <p className="experiments__empty-line">No measured cells yet. Seed with corvane eval or corvane intake --run.</p>
          ) : (
            <>
              <div className="experiments__tiles">
                <Tile label="Models measured" value={models.length} />
                <Tile label="Task families" value={families.length} note={"local tier " + (data.localTier ?? "—")} />
                <Tile label="Measured cells" value={cells.length} note={`${clearingFloor(cells)} clear the floor`} />
                <Tile label="Benchmark runs" value={data.runCount ?? "—"} />
              </div>
              <CapabilityHeatmap cells={cells} families={families} models={models} />
              <CapabilityScatter cells={cells} families={families} />
            </>
          )
        }
      </Loaded>
      {SECTIONS.map(({ title, hint, path, View }) => (
        <Collapsible key={path} title={title} hint={hint} initiallyOpen={pathname === path}>
          <View />
        </Collapsible>
      ))}
    </div>
  );
}
