// Pieces the Experiments screens share: the page header, the error box, a reply's loading
// state, tiles, collapsible sections, the pass-rate bar, card lists and groups of ranked rows.
import { ChevronDown, ChevronRight, RefreshCw, type LucideIcon } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { VirtualRows, VirtualTable } from "../../components/VirtualRows";
import { formatPercent } from "../../lib/format";
import { labelColorOn, passRateColor } from "../../lib/passRate";
import { barWidth } from "./experimentRules";

/** A screen's heading with its actions; a view nested in another screen heads at level 2. */
export function PageHeader({
  title,
  icon: Icon,
  subtitle,
  level = 1,
  children,
}: {
  title: string;
  icon?: LucideIcon;
  subtitle?: string;
  level?: 1 | 2;
  children?: ReactNode;
}) {
  const Heading = level === 1 ? "h1" : "h2";
  return (
    <header className="experiments__header">
      <div className="experiments__heading">
        <Heading className={"page__title experiments__title" + (level === 2 ? " experiments__title--nested" : "")}>
          {Icon !== undefined && <Icon size={level === 1 ? 20 : 17} aria-hidden="true" />}
          {title}
        </Heading>
        {subtitle !== undefined && <p className="experiments__subtitle">{subtitle}</p>}
      </div>
      <div className="experiments__actions">{children}</div>
    </header>
  );
}

export function RefreshButton({ onClick, busy = false }: { onClick: () => void; busy?: boolean }) {
  return (
    <button type="button" className="button" onClick={onClick}>
      <RefreshCw size={14} aria-hidden="true" className={busy ? "spin" : undefined} />
      Refresh
    </button>
  );
}

/** The screen's one red box; it lists every failure there is, and is absent without one. */
export function ErrorBox({ messages }: { messages: (string | null)[] }) {
  const shown = messages.filter((message): message is string => message !== null);
  if (shown.length === 0) return null;
  return (
    <Alert tone="error" className="experiments__error">
      {shown.map((message, index) => (
        <p key={index}>{message}</p>
      ))}
    </Alert>
  );
}

/** What a section draws of its reply: the busy mark until the first one, nothing after a failure (the error box names it). */
export function Loaded<T>({ query, children }: { query: { data: T | undefined; isError: boolean }; children: (data: T) => ReactNode }) {
  if (query.data === undefined) return query.isError ? null : <Busy />;
  return children(query.data);
}

export function Tile({ label, value, note }: { label: string; value: ReactNode; note?: string }) {
  return (
    <div className="experiments__tile">
      <div className="experiments__tile-value">{value}</div>
      <div className="experiments__tile-label">{label}</div>
      {note !== undefined && <div className="experiments__tile-note">{note}</div>}
    </div>
  );
}

/** A section whose body is mounted only while it is open, so closed sections make no calls. */
export function Collapsible({
  title,
  hint,
  initiallyOpen = false,
  children,
}: {
  title: string;
  hint?: string;
  initiallyOpen?: boolean;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(initiallyOpen);
  const bodyId = useId();
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <section className="experiments__panel experiments__collapsible" aria-label={title}>
      <button type="button" className="experiments__toggle" aria-expanded={open} aria-controls={bodyId} onClick={() => setOpen(!open)}>
        <Chevron size={16} aria-hidden="true" />
        <span className="experiments__toggle-title">{title}</span>
        {hint !== undefined && <span className="experiments__toggle-hint">{hint}</span>}
      </button>
      {open && (
        <div id={bodyId} className="experiments__collapsible-body">
          {children}
        </div>
      )}
    </section>
  );
}

const BAR_OPACITY_END = 0xcc / 0xff;

/** A pass rate as a bar: at least 8 % wide, the rate's colour fading in, its percentage inside. */
export function PassRateBar({ rate }: { rate: number }) {
  const value = Number.isFinite(rate) ? rate : 0;
  const color = passRateColor(value);
  return (
    <div className="experiments__bar-track">
      <div
        className="experiments__bar"
        style={{
          width: barWidth(value) + "%",
          background: `linear-gradient(90deg, ${color}55, ${color}cc)`,
          color: labelColorOn(color, BAR_OPACITY_END),
        }}
      >
        {formatPercent(value)}
      </div>
    </div>
  );
}

/** A titled group of ranked rows, counted in its header ("3 models"), drawn as they come into view. */
export function RankedGroup<T>({
  title,
  items,
  counted,
  rowHeight,
  render,
}: {
  title: string;
  items: readonly T[];
  /** What the header counts, in the plural. */
  counted: string;
  rowHeight: number;
  render: (item: T, index: number) => ReactNode;
}) {
  return (
    <section className="experiments__group" aria-label={title}>
      <header className="experiments__group-head">
        <span className="experiments__group-title">{title}</span>
        <span className="experiments__muted">
          {items.length} {counted}
        </span>
      </header>
      <VirtualTable className="experiments__ranked" items={items} rowHeight={rowHeight} render={render} />
    </section>
  );
}

/**
 * A screen's cards in its tall scroll box, drawn as they come into view. A card is keyed by its
 * id and its place, as an id may be missing or repeat.
 */
export function CardList<T>({
  label,
  items,
  idOf,
  rowHeight,
  className,
  rowClassName,
  reveal,
  render,
}: {
  label: string;
  items: readonly T[];
  idOf: (item: T) => string;
  rowHeight: number;
  /** Classes beside `experiments__cards`. */
  className?: string;
  rowClassName?: string;
  reveal?: number;
  render: (item: T, index: number) => ReactNode;
}) {
  return (
    <VirtualRows
      items={items}
      label={label}
      className={("experiments__cards " + (className ?? "")).trim()}
      rowClassName={rowClassName}
      scrollerClassName="virtual-rows__scroller--tall"
      rowHeight={rowHeight}
      gap={8}
      rowKey={(item, index) => idOf(item) + "\u0000" + index}
      reveal={reveal}
      render={render}
    />
  );
}
