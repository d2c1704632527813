import { ArrowRight, type LucideIcon } from "lucide-react";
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

/** A workspace's landing page: its title and groups of links into its screens. It makes no calls. */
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
          <section key={group.title} className="hub__group">
            <h2 className="hub__group-title">{group.title}</h2>
            <p className="hub__group-description">{group.description}</p>
            <nav aria-label={group.title}>
              <ul className="hub__links">
                {group.links.map((link) => (
                  <li key={link.to}>
                    <Link className="hub__link" to={link.to}>
                      <span>{link.label}</span>
                      <ArrowRight size={16} aria-hidden="true" className="hub__arrow" />
                    </Link>
                  </li>
                ))}
              </ul>
            </nav>
          </section>
        ))}
      </div>
    </div>
  );
}
