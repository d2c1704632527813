import { useQuery } from "@tanstack/react-query";
import { fetchManagedRoles, profilesKeys } from "../../api/profiles";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { LifecycleButtons, useActionError } from "./Lifecycle";
import { messageOf } from "../../lib/readers";

export function ManagedRolesPanel() {
  const query = useQuery({ queryKey: profilesKeys.managedRoles, queryFn: ({ signal }) => fetchManagedRoles(signal) });
  const { actionError, setActionError } = useActionError();
  const error = actionError ?? (query.error ? messageOf(query.error, "Request failed") : null);
  return (
    <section className="page profiles">
      <h1 className="page__title">Managed role profiles</h1>
      <p className="profiles__note">
        Disable a profile to stop new use, or archive it to remove it from active use while retaining its SQL row and historical references.
        Restore returns an archived profile in a disabled state.
      </p>
      {error !== null && <Alert tone="error">{error}</Alert>}
      {query.isPending && <Busy />}
      {query.data !== undefined && (
        <ul className="profiles__list">
          {query.data.map((profile, index) => (
            <li key={(profile.id ?? "") + index} className="profiles__item" aria-label={"Managed role " + (profile.id ?? "")}>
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
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
