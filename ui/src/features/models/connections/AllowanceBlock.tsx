// A spend allowance on the connections page, for all cloud providers or for one.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useId, useState } from "react";
import { clearAllowance, connectionsKeys, saveAllowance, type AllowanceView } from "../../../api/connections";
import { TextField } from "../../../components/Field";
import { messageOf } from "../../../lib/readers";
import { allowanceText, effectiveAllowanceOf, filledLimits, ownAllowance, type LimitFields } from "./connectionRules";

const EMPTY_FIELDS: LimitFields = { perJob: "", daily: "", monthly: "" };

/** A scope's spend allowance: what applies now, and the form that sets or clears its own. */
export function AllowanceBlock({
  scope,
  title,
  view,
  onError,
}: {
  scope: string;
  title: string;
  view: AllowanceView;
  onError: (text: string | null) => void;
}) {
  const queryClient = useQueryClient();
  const [fields, setFields] = useState<LimitFields>(EMPTY_FIELDS);
  const titleId = useId();
  const own = ownAllowance(view.allowances, scope);
  const limits = filledLimits(fields);
  const filled = Object.keys(limits).length > 0;
  const change = useMutation({
    mutationFn: (clear: boolean) => (clear ? clearAllowance(scope) : saveAllowance(scope, limits)),
    onMutate: () => onError(null),
    onSuccess: (next) => {
      queryClient.setQueryData(connectionsKeys.allowances, next);
      setFields(EMPTY_FIELDS);
    },
    onError: (error) => onError(messageOf(error, "Could not save the allowance")),
  });

  const field = (key: keyof LimitFields, label: string) => (
    <TextField
      label={label}
      className="allowance__field"
      type="number"
      min={0}
      step={0.01}
      inputMode="decimal"
      value={fields[key]}
      onChange={(event) => setFields((current) => ({ ...current, [key]: event.target.value }))}
    />
  );

  return (
    <section className="allowance" aria-labelledby={titleId}>
      <h3 id={titleId} className="allowance__title">
        {title}
      </h3>
      <p className="allowance__text">{allowanceText(own, effectiveAllowanceOf(view, scope))}</p>
      <div className="allowance__form">
        {field("perJob", "Per job (USD)")}
        {field("daily", "Per day (USD)")}
        {field("monthly", "Per month (USD)")}
        <button type="button" className="button" disabled={!filled || change.isPending} onClick={() => change.mutate(false)}>
          Save allowance
        </button>
        {own !== undefined && (
          <button type="button" className="button button--ghost" disabled={change.isPending} onClick={() => change.mutate(true)}>
            Clear allowance
          </button>
        )}
      </div>
    </section>
  );
}
