import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { assignSlot, profilesKeys, profilesQueries } from "../../api/profiles";
import { LongSelect } from "../../components/LongSelect";
import { usePanelError } from "./Lifecycle";
import { ProfileItems } from "./ProfileParts";
import { messageOf } from "../../lib/readers";

export function AssignmentsPanel() {
  const queryClient = useQueryClient();
  const assignments = useQuery(profilesQueries.assignments);
  const profiles = useQuery(profilesQueries.runProfiles);
  const { error, setActionError } = usePanelError(assignments.error ?? profiles.error);
  const [slot, setSlot] = useState("local-coder:default");
  const [runProfileId, setRunProfileId] = useState("");

  const assignment = useMutation({
    mutationFn: async ({ target, profile }: { target: string; profile: string | null }) => {
      await assignSlot(target, profile);
      await queryClient.invalidateQueries({ queryKey: profilesKeys.assignments });
    },
    onMutate: () => setActionError(null),
    onError: (failure) => setActionError(messageOf(failure, "Request failed")),
  });
  const assign = (target: string, profile: string | null) => assignment.mutate({ target, profile });
  const busy = assignment.isPending;

  const rows = assignments.data;
  return (
    <section className="page profiles">
      <h1 className="page__title">Assignments</h1>
      <p className="profiles__note">
        Slots are <code>&lt;app&gt;:&lt;role&gt;</code>. The local coder uses <code>local-coder:default</code> and{" "}
        <code>local-coder:large</code> (set them through the local-coder commands or here).
      </p>
      <ProfileItems
        error={error}
        pending={assignments.isPending}
        records={rows !== undefined && rows.length > 0 ? rows : undefined}
        label="Slots"
        itemName="Slot"
        idOf={(entry) => entry.slot ?? ""}
      >
        {(entry) => (
          <>
            <code>{entry.slot ?? ""}</code> <span>{entry.runProfileId ?? ""}</span>
            <button type="button" className="button button--small" disabled={busy} onClick={() => assign(entry.slot ?? "", null)}>
              Clear
            </button>
          </>
        )}
      </ProfileItems>
      {rows?.length === 0 && <p className="profiles__note">Nothing assigned.</p>}
      <form
        className="profiles__form"
        aria-label="Assign a slot"
        onSubmit={(event) => {
          event.preventDefault();
          assign(slot.trim(), runProfileId);
        }}
      >
        <input className="field__input" aria-label="Slot" value={slot} onChange={(event) => setSlot(event.target.value)} />
        <LongSelect
          className="field__input"
          aria-label="Run profile"
          value={runProfileId}
          options={(profiles.data ?? []).map((profile) => ({ value: profile.id ?? "", label: profile.id ?? "" }))}
          onChange={(event) => setRunProfileId(event.target.value)}
          leading={<option value="">run profile…</option>}
        />
        <button type="submit" className="button button--primary" disabled={busy || runProfileId === "" || slot.trim() === ""}>
          Assign
        </button>
      </form>
    </section>
  );
}
