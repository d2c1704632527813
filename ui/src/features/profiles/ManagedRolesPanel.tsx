import { useQuery } from "@tanstack/react-query";
import { profilesKeys, profilesQueries } from "../../api/profiles";
import { ProfileItems } from "./ProfileParts";
import { LifecycleButtons, usePanelError } from "./Lifecycle";

export function ManagedRolesPanel() {
  const query = useQuery(profilesQueries.managedRoles);
  const { error, setActionError } = usePanelError(query.error);
  return (
    <section className="page profiles">
      <h1 className="page__title">Managed role profiles</h1>
      <p className="profiles__note">
        Disable a profile to stop new use, or archive it to remove it from active use while retaining its SQL row and historical references.
        Restore returns an archived profile in a disabled state.
      </p>
      <ProfileItems
        error={error}
        pending={query.isPending}
        records={query.data}
        label="Managed roles"
        idOf={(record) => record.id ?? ""}
        itemName="Managed role"
      >
        {(profile) => (
          <>
            <code>{profile.id ?? ""}</code> <span>{profile.role ?? ""}</span>{" "}
            <span className="profiles__sub">
              {profile.provider ?? ""}/{profile.model ?? ""}
            </span>
            <span className="profiles__actions">
              <LifecycleButtons
                kind="managed-role-profiles"
                record={profile}
                listKey={profilesKeys.managedRoles}
                onError={setActionError}
              />
            </span>
          </>
        )}
      </ProfileItems>
    </section>
  );
}
