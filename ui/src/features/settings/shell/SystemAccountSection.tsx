// The settings section that links to the system's health, activity and account screens.
import { Link } from "react-router";
import { SettingsSection } from "../SettingsSection";

const ACCOUNT_LINKS = [
  { to: "/health", label: "System health" },
  { to: "/metrics", label: "Usage metrics" },
  { to: "/history", label: "Activity history" },
  { to: "/trends", label: "Performance trends" },
  { to: "/account", label: "Account" },
];

export function SystemAccountSection() {
  return (
    <SettingsSection title="System & account" description="Check service health, activity and account details.">
      <nav className="settings-shell__links" aria-label="System & account">
        {ACCOUNT_LINKS.map((link) => (
          <Link key={link.to} to={link.to}>
            {link.label}
          </Link>
        ))}
      </nav>
    </SettingsSection>
  );
}
