import { useQueryClient } from "@tanstack/react-query";
import { useId, useState } from "react";
import {
  clearAllowance,
  connectionsKeys,
  saveAllowance,
  setCloudProvider,
  type AllowanceView,
  type CoderProvider,
  type EffectiveAllowance,
  type LocalCoderView,
} from "../../../api/connections";
import { toText } from "../../../lib/text";
import { allowanceText, filledLimits, ownAllowance, type LimitFields } from "./connectionRules";
import { isRecord, listOf, messageOf } from "../../../lib/readers";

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
  const [busy, setBusy] = useState(false);
  const titleId = useId();
  const own = ownAllowance(view.allowances, scope);
  const effective = scope === "all" || !isRecord(view.effective) ? undefined : (view.effective[scope] as EffectiveAllowance | undefined);
  const limits = filledLimits(fields);
  const filled = Object.keys(limits).length > 0;

  async function act(change: () => Promise<AllowanceView>) {
    setBusy(true);
    onError(null);
    try {
      const next = await change();
      queryClient.setQueryData(connectionsKeys.allowances, next);
      setFields(EMPTY_FIELDS);
    } catch (error) {
      onError(messageOf(error, "Could not save the allowance"));
    } finally {
      setBusy(false);
    }
  }

  const field = (key: keyof LimitFields, label: string) => (
    <label className="field allowance__field">
      <span className="field__label">{label}</span>
      <input
        className="field__input"
        type="number"
        min={0}
        step={0.01}
        inputMode="decimal"
        value={fields[key]}
        onChange={(event) => setFields((current) => ({ ...current, [key]: event.target.value }))}
      />
    </label>
  );

  return (
    <section className="allowance" aria-labelledby={titleId}>
      <h3 id={titleId} className="allowance__title">
        {title}
      </h3>
      <p className="allowance__text">{allowanceText(own, effective)}</p>
      <div className="allowance__form">
        {field("perJob", "Per job (USD)")}
        {field("daily", "Per day (USD)")}
        {field("monthly", "Per month (USD)")}
        <button type="button" className="button" disabled={!filled || busy} onClick={() => void act(() => saveAllowance(scope, limits))}>
          Save allowance
        </button>
        {own !== undefined && (
          <button type="button" className="button button--ghost" disabled={busy} onClick={() => void act(() => clearAllowance(scope))}>
            Clear allowance
          </button>
        )}
      </div>
    </section>
  );
}

/** The coder view's entry for a provider, when it lists one. */
export function coderEntry(view: LocalCoderView | null | undefined, kind: string): CoderProvider | undefined {
  return listOf(view?.providers)
    .filter(isRecord)
    .find((entry) => entry.id === kind) as CoderProvider | undefined;
}

function firstModel(entry: CoderProvider): string | null {
  const [first] = listOf(entry.models);
  if (typeof first === "string" && first !== "") return first;
  if (isRecord(first) && typeof first.id === "string" && first.id !== "") return first.id;
  return null;
}

/** Whether this provider does the delegated coding, and the button that makes it so. */
export function DelegatedCodingBlock({
  kind,
  label,
  entry,
  view,
  keyStored,
  onError,
}: {
  kind: string;
  label: string;
  entry: CoderProvider;
  view: LocalCoderView;
  keyStored: boolean;
  onError: (text: string | null) => void;
}) {
  const queryClient = useQueryClient();
  const [saving, setSaving] = useState(false);
  const chosen = isRecord(view.cloudProvider) ? view.cloudProvider : {};
  const isChosen = chosen.provider === kind;
  const model = firstModel(entry);

  async function choose() {
    if (model === null) return;
    setSaving(true);
    onError(null);
    try {
      queryClient.setQueryData(connectionsKeys.localCoder, await setCloudProvider(kind, model));
    } catch (error) {
      onError(messageOf(error, "Could not choose this provider for delegated coding"));
    } finally {
      setSaving(false);
    }
  }

  if (entry.capable !== true) return <p className="coder coder--unavailable">{toText(entry.reason)}</p>;
  return (
    <div className="coder">
      {isChosen ? (
        <p className="coder__chosen">Used for delegated coding ({toText(chosen.model, "—")})</p>
      ) : (
        <button type="button" className="button" disabled={saving || model === null} onClick={() => void choose()}>
          {saving ? "Saving…" : "Use for delegated coding"}
        </button>
      )}
      {isChosen && !keyStored && (
        <p className="coder__warning">No API key is stored for {label}, so delegated jobs on it will fail until you add one.</p>
      )}
    </div>
  );
}
