import { useQuery } from "@tanstack/react-query";
import { fetchToolProfiles, profilesKeys } from "../../api/profiles";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { LifecycleButtons, useActionError } from "./Lifecycle";
import { lifecycleState } from "./profileRules";
import { messageOf } from "../../lib/readers";

export function ToolsPanel() {
  const query = useQuery({ queryKey: profilesKeys.toolProfiles, queryFn: ({ signal }) => fetchToolProfiles(signal) });
  const { actionError, setActionError } = useActionError();
  const error = actionError ?? (query.error ? messageOf(query.error, "Request failed") : null);
  return (
    <section className="page profiles">
      <h1 className="page__title">Tool profiles</h1>
      <p className="profiles__note">
        Create and clone with corvane tool-profile. Archive keeps the SQL row and any run-profile references.
      </p>
      {error !== null && <Alert tone="error">{error}</Alert>}
      {query.isPending && <Busy />}
      {query.data !== undefined && (
        <ul className="profiles__list">
          {query.data.map((profile, index) => (
            <li key={(profile.id ?? "") + index} className="profiles__item" aria-label={"Tool profile " + (profile.id ?? "")}>
              <code>{profile.id ?? ""}</code> <span>{profile.label ?? ""}</span>{" "}
              <span className="profiles__sub">
                {[profile.source ?? "", lifecycleState(profile)].filter((part) => part !== "").join(", ")}
              </span>
              {profile.source !== "builtin" && (
                <span className="profiles__actions">
                  <LifecycleButtons kind="tool-profiles" record={profile} listKey={profilesKeys.toolProfiles} onError={setActionError} />
                </span>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
