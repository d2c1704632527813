// Saving the delegation defaults optimistically: a change shows at once and goes back to the
// stored state when the save is refused.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { delegationKeys, saveDelegationDefaults, type DelegationSave, type DelegationView } from "../../../api/delegation";
import { withSave } from "./delegationRules";

type SaveRequest = { save: DelegationSave; fallback: string };

export function useDelegationSave() {
  const queryClient = useQueryClient();
  // WebKit takes a select's last pick as the current one even after code has put the value
  // back, and then ignores the same pick again: after a rollback the controls are drawn anew.
  const [rollbacks, setRollbacks] = useState(0);
  const saving = useMutation({
    mutationFn: ({ save, fallback }: SaveRequest) => saveDelegationDefaults(save, fallback),
    onMutate: async ({ save }) => {
      await queryClient.cancelQueries({ queryKey: delegationKeys.view, exact: true });
      const previous = queryClient.getQueryData<DelegationView>(delegationKeys.view);
      if (previous !== undefined) queryClient.setQueryData(delegationKeys.view, withSave(previous, save));
      return { previous };
    },
    onError: (_error, _request, context) => {
      if (context?.previous !== undefined) queryClient.setQueryData(delegationKeys.view, context.previous);
      setRollbacks((count) => count + 1);
    },
    onSuccess: (next) => queryClient.setQueryData(delegationKeys.view, next),
  });
  return { saving, rollbacks };
}
