// The settings section that links to the diagnostics screen.
import { Link } from "react-router";
import { SettingsSection } from "../SettingsSection";

export function DiagnosticsSection() {
  return (
    <SettingsSection title="Diagnostics">
      <p className="settings-shell__links">
        <Link to="/health">Open Diagnostics</Link>
      </p>
      <p className="settings-section__description">Service health, activity and logs.</p>
    </SettingsSection>
  );
}
