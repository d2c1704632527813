import { ChevronRight, type LucideIcon } from "lucide-react";
import { useId } from "react";
import { Link } from "react-router";
import "./WorkspaceHub.css";

export interface HubLink {
  label: string;
  to: string;
}

export interface HubGroup {
  title: string;
  description: string;
  links: HubLink[];
}

export interface HubDefinition {
  title: string;
  description: string;
  icon: LucideIcon;
  groups: HubGroup[];
}

/** A workspace's landing page: its title and description, then its groups of links. */
export function WorkspaceHub({ hub }: { hub: HubDefinition }) {
  const Icon = hub.icon;
  return (
    <div className="page hub">
      <header className="hub__header">
        <span className="hub__icon">
          <Icon size={26} aria-hidden="true" />
        </span>
        <div>
          <h1 className="hub__title">{hub.title}</h1>
          <p className="hub__description">{hub.description}</p>
        </div>
      </header>
      <div className="hub__groups">
        {hub.groups.map((group) => (
          <HubSection key={group.title} group={group} />
        ))}
      </div>
    </div>
  );
}

function HubSection({ group }: { group: HubGroup }) {
  const titleId = useId();
  return (
    <section className="hub__group" aria-labelledby={titleId}>
      <h2 id={titleId} className="hub__group-title">
        {group.title}
      </h2>
      <p className="hub__group-description">{group.description}</p>
      <nav aria-label={group.title}>
        <ul className="hub__links">
          {group.links.map((link) => (
            <li key={link.to}>
              <Link to={link.to} className="hub__link">
                <span>{link.label}</span>
                <ChevronRight size={16} aria-hidden="true" className="hub__arrow" />
              </Link>
            </li>
          ))}
        </ul>
      </nav>
    </section>
  );
}
