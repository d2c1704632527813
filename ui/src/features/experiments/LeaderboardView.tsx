import { useQuery } from "@tanstack/react-query";
import { Trophy } from "lucide-react";
import { useMemo } from "react";
import { experimentsQueries, type LeaderboardGroup } from "../../api/experiments";
import { formatDuration, shortModelName } from "../../lib/format";
import { groupFamilyText, positiveOrNull, rankMark, withSpeedRatios } from "./experimentRules";
import { ErrorBox, Loaded, PageHeader, PassRateBar, RankedGroup, RefreshButton } from "./parts";
import { messageOf } from "../../lib/readers";

export function LeaderboardView() {
  const leaderboard = useQuery(experimentsQueries.leaderboard);
  return (
    <div className="experiments__subview">
      <PageHeader level={2} title="Leaderboard" icon={Trophy} subtitle="ranked cheapest-sufficient — highest pass rate first, then fastest">
        <RefreshButton onClick={() => void leaderboard.refetch()} />
      </PageHeader>
      <ErrorBox messages={[leaderboard.isError ? messageOf(leaderboard.error, "Failed to load leaderboard") : null]} />
      <Loaded query={leaderboard}>
        {(groups) =>
          groups.length === 0 ? (
            <p className="experiments__empty-line">No benchmark data yet. Seed with corvane eval {"{tasks}"} --models ….</p>
          ) : (
            groups.map((group, index) => <LeaderboardGroupSection key={index} group={group} />)
          )
        }
      </Loaded>
    </div>
  );
}

function LeaderboardGroupSection({ group }: { group: LeaderboardGroup }) {
  const rated = useMemo(() => withSpeedRatios(group.rows), [group.rows]);
  return (
    <RankedGroup
      title={groupFamilyText(group)}
      items={rated}
      counted="models"
      rowHeight={40}
      render={({ row, ratio }) => {
        const regressions = row.regressions;
        return (
          <>
            <td className="experiments__rank">{rankMark(row.rank)}</td>
            <td className="experiments__ranked-model" title={row.model ?? ""}>
              {shortModelName(row.model ?? "—")}
            </td>
            <td className="experiments__ranked-bar">
              <PassRateBar rate={row.passRate ?? 0} />
            </td>
            <td className="experiments__ranked-time">{formatDuration(positiveOrNull(row.avgDurationMs))}</td>
            <td className={"experiments__ratio experiments__ratio--" + ratio.tone}>{ratio.text}</td>
            <td className="experiments__muted experiments__ranked-n">n={row.n ?? 0}</td>
            <td className="experiments__regressions">{regressions !== undefined && regressions > 0 ? "⚠" + regressions : ""}</td>
          </>
        );
      }}
    />
  );
}
