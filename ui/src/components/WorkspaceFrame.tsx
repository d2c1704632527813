import type { ReactNode } from "react";
import { Link, useLocation } from "react-router";
import { ErrorBoundary } from "./ErrorBoundary";

export interface WorkspaceTab {
  label: string;
  to: string;
  activePaths?: string[];
  /** Also current for every path below `to`. */
  prefix?: boolean;
}

export function isTabCurrent(tab: WorkspaceTab, pathname: string): boolean {
  if (pathname === tab.to || (tab.activePaths ?? []).includes(pathname)) return true;
  return tab.prefix === true && pathname.startsWith(tab.to + "/");
}

/** The header strip of tab links above a workbench family's page. */
export function WorkspaceFrame({ title, tabs, children }: { title: string; tabs: WorkspaceTab[]; children: ReactNode }) {
  const { pathname } = useLocation();
  return (
    <div className="workspace">
      <nav className="workspace__tabs" aria-label={title + " workspace"}>
        {tabs.map((tab) => {
          const current = isTabCurrent(tab, pathname);
          return (
            <Link
              key={tab.to}
              to={tab.to}
              className={"workspace__tab" + (current ? " workspace__tab--current" : "")}
              aria-current={current ? "page" : undefined}
            >
              {tab.label}
            </Link>
          );
        })}
      </nav>
      <div className="workspace__body">
        <ErrorBoundary key={pathname}>{children}</ErrorBoundary>
      </div>
    </div>
  );
}
