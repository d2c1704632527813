import { useQuery } from "@tanstack/react-query";
import { Check, Users } from "lucide-react";
import { memo } from "react";
import { experimentsQueries, type BoardAccount, type BoardGroup, type BoardRow } from "../../api/experiments";
import { VirtualRows } from "../../components/VirtualRows";
import { formatDuration, shortModelName } from "../../lib/format";
import { groupFamilyText, positiveOrNull, rankMark } from "./experimentRules";
import { ErrorBox, Loaded, PageHeader, PassRateBar, RankedGroup, RefreshButton } from "./parts";
import { messageOf } from "../../lib/readers";

const NOT_CONFIGURED = "No board configured. Run corvane board serve and set board.url in corvane.config.json (or CORVANE_BOARD_URL).";

export function CommunityBoardPage() {
  const board = useQuery(experimentsQueries.board);
  // A failed accounts reply only leaves out the contributors.
  const accounts = useQuery(experimentsQueries.boardAccounts);
  const refresh = () => {
    void board.refetch();
    void accounts.refetch();
  };
  const contributors = accounts.isError ? [] : (accounts.data ?? []);

  return (
    <div className="page experiments">
      <PageHeader
        title="Community Board"
        icon={Users}
        subtitle="signed submissions from many machines — climbs attributed to the submitting account"
      >
        <RefreshButton onClick={refresh} />
      </PageHeader>
      <ErrorBox messages={[board.isError ? messageOf(board.error, "Failed to load board") : null]} />
      <Loaded query={board}>
        {(data) =>
          !data.configured ? (
            <p className="experiments__empty-line">{NOT_CONFIGURED}</p>
          ) : (
            <>
              {contributors.length > 0 && <TopContributors accounts={contributors} />}
              {data.groups.length === 0 ? (
                <p className="experiments__empty-line">No submissions on the board yet.</p>
              ) : (
                data.groups.map((group, index) => <BoardGroupSection key={index} group={group} />)
              )}
            </>
          )
        }
      </Loaded>
    </div>
  );
}

function TopContributors({ accounts }: { accounts: BoardAccount[] }) {
  return (
    <section className="experiments__panel" aria-labelledby="contributors-title">
      <h2 id="contributors-title" className="experiments__section-title">
        Top contributors
      </h2>
      <VirtualRows
        items={accounts}
        label="Top contributors"
        className="experiments__contributors"
        rowClassName="experiments__contributor"
        rowHeight={20}
        gap={6}
        render={(account) => <Contributor account={account} />}
      />
    </section>
  );
}

function reverifiedText(value: string | undefined): { text: string; tone: string } {
  if (value === "reverified") return { text: "✓ re-run", tone: "green" };
  if (value === "disputed") return { text: "✗ disputed", tone: "red" };
  return { text: "—", tone: "muted" };
}

function BoardGroupSection({ group }: { group: BoardGroup }) {
  const version = group.suiteVersion ?? "";
  const title = (group.suiteId ?? "—") + (version !== "" ? "@" + version : "") + " · " + groupFamilyText(group);
  return <RankedGroup title={title} items={group.rows} counted="entries" rowHeight={33} render={(row) => <BoardEntry row={row} />} />;
}

const Contributor = memo(function Contributor({ account }: { account: BoardAccount }) {
  return (
    <>
      <span className="experiments__account" title={account.accountId ?? ""}>
        {(account.accountId ?? "anon").slice(0, 20)}
      </span>
      <span>🥇 {account.topFinishes ?? 0}</span>
      <span>{account.models ?? 0} models</span>
      <span>{account.forks ?? 0} forks</span>
      <span>{account.submissions ?? 0} subs</span>
    </>
  );
});

const BoardEntry = memo(function BoardEntry({ row }: { row: BoardRow }) {
  const fork = row.forkId ?? "";
  const account = row.accountId ?? "";
  const reverified = reverifiedText(row.reverified);
  return (
    <>
      <td className="experiments__rank">{rankMark(row.rank)}</td>
      <td className="experiments__ranked-model" title={row.model ?? ""}>
        {shortModelName(row.model ?? "—")}
        {fork !== "" && <span className="experiments__fork"> {fork}</span>}
      </td>
      <td className="experiments__account">{account !== "" ? account.slice(0, 12) : "anon"}</td>
      <td className="experiments__ranked-bar">
        <PassRateBar rate={row.passRate ?? 0} />
      </td>
      <td className="experiments__ranked-time">{formatDuration(positiveOrNull(row.avgDurationMs))}</td>
      <td className="experiments__muted experiments__ranked-n">n={row.n ?? 0}</td>
      <td className="experiments__ranked-verified">
        {row.verified === true ? <Check size={15} className="experiments__verified" aria-label="verified" /> : "—"}
      </td>
      <td className={"experiments__reverified experiments__reverified--" + reverified.tone}>{reverified.text}</td>
    </>
  );
});
