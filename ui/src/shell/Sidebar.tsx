import { ChevronLeft, ChevronRight, LogOut } from "lucide-react";
import { Link, useLocation } from "react-router";
import { useAccount } from "../features/account";
import { NAV_ITEMS, collapsedName, isNavItemActive, navEntries } from "./navItems";

function AccountCard() {
  const { auth, logout } = useAccount();
  if (auth === null) return null;
  // A session whose reply named no user still gets its card, just without an address.
  const email = auth.user?.email ?? "";
  return (
    <div className="sidebar__account">
      <span className="sidebar__email" title={email}>
        {email}
      </span>
      <button type="button" className="icon-button" title="Sign out" aria-label="Sign out" onClick={() => void logout()}>
        <LogOut size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

export function Sidebar({ collapsed, onToggle }: { collapsed: boolean; onToggle: () => void }) {
  const { pathname } = useLocation();
  return (
    <aside className={"sidebar" + (collapsed ? " sidebar--collapsed" : "")}>
      <button type="button" className="sidebar__toggle" onClick={onToggle} aria-label={collapsed ? "Expand sidebar" : "Collapse sidebar"}>
        {collapsed ? <ChevronRight size={14} aria-hidden="true" /> : <ChevronLeft size={14} aria-hidden="true" />}
      </button>
      <div className="sidebar__head">
        <img className="sidebar__logo" src="/favicon.png" alt="Corvane" width={32} height={32} />
        {!collapsed && <span className="sidebar__name">Corvane</span>}
      </div>
      <nav className="sidebar__nav" aria-label="Main">
        <ul>
          {navEntries(NAV_ITEMS, !collapsed).map(({ item, sectionTitle, spaced }) => {
            const active = isNavItemActive(item, pathname);
            const Icon = item.icon;
            const name = collapsedName(item);
            return (
              <li key={item.to} className={spaced ? "sidebar__group-start" : undefined}>
                {sectionTitle !== null && <p className="sidebar__section">{sectionTitle}</p>}
                <Link
                  to={item.to}
                  className={"sidebar__item" + (active ? " sidebar__item--active" : "")}
                  aria-current={active ? "page" : undefined}
                  title={collapsed ? name : undefined}
                  aria-label={collapsed ? name : undefined}
                >
                  <Icon size={18} aria-hidden="true" />
                  {!collapsed && <span>{item.label}</span>}
                </Link>
              </li>
            );
          })}
        </ul>
      </nav>
      <div className="sidebar__foot">
        <div className="sidebar__launcher" data-pellwick-launcher-slot="" data-collapsed={collapsed ? "true" : "false"} />
        <AccountCard />
      </div>
    </aside>
  );
}
