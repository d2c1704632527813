import { useQuery } from "@tanstack/react-query";
import { profilesKeys, profilesQueries } from "../../api/profiles";
import { ProfileItems } from "./ProfileParts";
import { LifecycleButtons, usePanelError } from "./Lifecycle";
import { lifecycleState } from "./profileRules";

export function ToolsPanel() {
  const query = useQuery(profilesQueries.toolProfiles);
  const { error, setActionError } = usePanelError(query.error);
  return (
    <section className="page profiles">
      <h1 className="page__title">Tool profiles</h1>
      <p className="profiles__note">
        Create and clone with corvane tool-profile. Archive keeps the SQL row and any run-profile references.
      </p>
      <ProfileItems
        error={error}
        pending={query.isPending}
        records={query.data}
        label="Tool profiles"
        idOf={(record) => record.id ?? ""}
        itemName="Tool profile"
      >
        {(profile) => (
          <>
            <code>{profile.id ?? ""}</code> <span>{profile.label ?? ""}</span>{" "}
            <span className="profiles__sub">
              {[profile.source ?? "", lifecycleState(profile)].filter((part) => part !== "").join(", ")}
            </span>
            {profile.source !== "builtin" && (
              <span className="profiles__actions">
                <LifecycleButtons kind="tool-profiles" record={profile} listKey={profilesKeys.toolProfiles} onError={setActionError} />
              </span>
            )}
          </>
        )}
      </ProfileItems>
    </section>
  );
}
