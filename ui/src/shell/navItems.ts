import {
  Boxes,
  FlaskConical,
  FlaskRound,
  LayoutTemplate,
  ListChecks,
  MessageSquare,
  Play,
  Rocket,
  Settings,
  UserCog,
  type LucideIcon,
} from "lucide-react";

export interface NavItem {
  to: string;
  label: string;
  icon: LucideIcon;
  section: string;
  activePaths?: string[];
}

export const NAV_ITEMS: NavItem[] = [
  { to: "/studio", label: "Studio", icon: LayoutTemplate, section: "Studio" },
  {
    to: "/experiments",
    label: "Experiments",
    icon: FlaskConical,
    section: "Experiments",
    activePaths: ["/eval", "/benchmark", "/evidence", "/coverage", "/capability-map", "/leaderboard", "/board"],
  },
  { to: "/runs", label: "Runs", icon: Play, section: "Runs", activePaths: ["/approvals", "/tasks", "/supervisor", "/composites"] },
  { to: "/jobs", label: "Jobs", icon: ListChecks, section: "Runs", activePaths: ["/job-templates"] },
  { to: "/corvane-chat", label: "Corvane Chat", icon: MessageSquare, section: "Runs" },
  { to: "/launch?corvane=rez", label: "Launch Chat GUI", icon: Rocket, section: "Runs", activePaths: ["/launch"] },
  {
    to: "/models",
    label: "Models",
    icon: Boxes,
    section: "Models",
    activePaths: ["/model-laboratory", "/model-tuning", "/intake", "/connections", "/model-library"],
  },
  {
    to: "/profiles",
    label: "Profiles",
    icon: UserCog,
    section: "Models",
    activePaths: ["/profiles/sampling", "/profiles/tools", "/profiles/assignments", "/profiles/transfer", "/profiles/managed-roles"],
  },
  {
    to: "/settings",
    label: "Settings",
    icon: Settings,
    section: "Settings",
    activePaths: ["/account", "/health", "/metrics", "/history", "/trends"],
  },
  { to: "/corvane-laboratory", label: "Corvane Laboratory", icon: FlaskRound, section: "Advanced" },
];

function routePath(to: string): string {
  const query = to.indexOf("?");
  return query < 0 ? to : to.slice(0, query);
}

function atOrBelow(pathname: string, base: string): boolean {
  return pathname === base || pathname.startsWith(base + "/");
}

/** Whether the item is highlighted on this path: its route or one of its further paths, or below them. */
export function isNavItemActive(item: NavItem, pathname: string): boolean {
  return [routePath(item.to), ...(item.activePaths ?? [])].some((base) => atOrBelow(pathname, base));
}

export interface NavEntry {
  item: NavItem;
  /** The section title shown above this item, when expanded. */
  sectionTitle: string | null;
  /** Extra space above: the item opens a titled section and is not the first item. */
  spaced: boolean;
}

/** The items in order with their section titles: only sections of more than one item get one. */
export function navEntries(items: NavItem[], expanded: boolean): NavEntry[] {
  const counts = new Map<string, number>();
  for (const item of items) counts.set(item.section, (counts.get(item.section) ?? 0) + 1);
  return items.map((item, index) => {
    const opens = index === 0 || items[index - 1]?.section !== item.section;
    const titled = opens && (counts.get(item.section) ?? 0) > 1;
    return { item, sectionTitle: titled && expanded ? item.section : null, spaced: titled && index > 0 };
  });
}

/** The collapsed item's tooltip and accessible name. */
export function collapsedName(item: NavItem): string {
  return item.section ? item.section + ": " + item.label : item.label;
}
