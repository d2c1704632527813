import { useQuery } from "@tanstack/react-query";
import { isNative } from "../../../native/commands";
import { SettingsSection } from "../SettingsSection";
import { shellQueries } from "../../../native/shellQueries";
import { messageOf } from "../../../lib/readers";

const BUILD_NAMES: Record<string, string> = { release: "Release build", "local-test": "Local test build" };

/** The shell's version and build; outside the desktop window nothing is asked. */
export function useAbout() {
  return useQuery({ ...shellQueries.about, enabled: isNative() });
}

export function AboutSection() {
  const about = useAbout();
  const build = about.data?.buildProfile ?? null;
  return (
    <SettingsSection title="About">
      <dl className="facts">
        <dt>App</dt>
        <dd>Corvane</dd>
        <dt>Version</dt>
        <dd>{about.data?.version ?? "Unknown"}</dd>
        {build !== null && (
          <>
            <dt>Build</dt>
            <dd>{BUILD_NAMES[build] ?? build}</dd>
          </>
        )}
      </dl>
      {about.isError && (
        <p className="settings-shell__error" role="alert">
          {messageOf(about.error, "Could not ask Corvane for its version.")}
        </p>
      )}
    </SettingsSection>
  );
}
