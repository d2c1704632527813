import { useId } from "react";
import { useTheme, type ThemePreference } from "../../../lib/theme";
import { pageRuntimeClient, usePellwickAvatarEnabled } from "../../pellwick";
import { SettingsSection } from "../SettingsSection";

const THEMES: { value: ThemePreference; label: string }[] = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "System" },
];

/** The theme choice (the page's one theme controller) and the Pellwick head switch. */
export function AppearanceSection() {
  const theme = useTheme();
  const avatar = usePellwickAvatarEnabled(pageRuntimeClient());
  const descriptionId = useId();
  return (
    <SettingsSection title="Appearance">
      <div className="settings-shell__buttons" role="group" aria-label="Theme">
        {THEMES.map(({ value, label }) => (
          <button
            key={value}
            type="button"
            className={"button" + (theme.preference === value ? " button--primary" : "")}
            aria-pressed={theme.preference === value}
            onClick={() => theme.setPreference(value)}
          >
            {label}
          </button>
        ))}
      </div>
      <label className="check settings-shell__switch">
        <input
          type="checkbox"
          role="switch"
          checked={avatar.enabled}
          disabled={!avatar.loaded}
          aria-describedby={descriptionId}
          onChange={(event) => void avatar.setEnabled(event.target.checked)}
        />
        Animated Pellwick head
      </label>
      <p className="settings-section__description" id={descriptionId}>
        Show the Pellwick's animated face in every Lumvale app.
      </p>
      {avatar.error !== null && (
        <p className="settings-shell__error" role="alert">
          {avatar.error}
        </p>
      )}
    </SettingsSection>
  );
}
