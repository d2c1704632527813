import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { clearPrice, connectionsKeys, savePrice, type NewPrice, type PriceRow } from "../../../api/connections";
import { ExternalLink } from "../../../components/ExternalLink";
import { SelectField, TextField } from "../../../components/Field";
import { PROVIDER_PRESETS, parseLimit, ratesText, sourceLinkText } from "./connectionRules";
import { messageOf } from "../../../lib/readers";

type PriceFields = { model: string; input: string; cachedInput: string; output: string; sourceUrl: string; sourceDate: string };
const PROVIDER_KINDS = PROVIDER_PRESETS.map((preset) => preset.kind);
const EMPTY: PriceFields = { model: "", input: "", cachedInput: "", output: "", sourceUrl: "", sourceDate: "" };

/** The hand-entered model prices: one line per row and the form that adds one. */
export function PricesBlock({ rows, onError }: { rows: PriceRow[]; onError: (text: string | null) => void }) {
  const queryClient = useQueryClient();
  const [provider, setProvider] = useState("openai");
  const [fields, setFields] = useState<PriceFields>(EMPTY);

  const input = parseLimit(fields.input);
  const output = parseLimit(fields.output);
  const cachedInput = parseLimit(fields.cachedInput);
  const ready =
    fields.model.trim() !== "" &&
    input !== undefined &&
    output !== undefined &&
    fields.sourceUrl.trim() !== "" &&
    fields.sourceDate.trim() !== "";

  // A change answers the new rows; without them the list is read again.
  const change = useMutation({
    mutationFn: (request: { save: NewPrice } | { clear: PriceRow }) =>
      "save" in request ? savePrice(request.save) : clearPrice(request.clear.provider ?? "", request.clear.model ?? ""),
    onMutate: () => onError(null),
    onSuccess: (next, request) => {
      if (next === null) void queryClient.invalidateQueries({ queryKey: connectionsKeys.prices });
      else queryClient.setQueryData(connectionsKeys.prices, next);
      if ("save" in request) setFields(EMPTY);
    },
    onError: (error) => onError(messageOf(error, "Could not save the price")),
  });
  const busy = change.isPending;

  function save() {
    if (!ready) return;
    change.mutate({
      save: {
        provider,
        model: fields.model.trim(),
        sourceUrl: fields.sourceUrl.trim(),
        sourceDate: fields.sourceDate.trim(),
        input: input,
        ...(cachedInput !== undefined ? { cachedInput } : {}),
        output: output,
      },
    });
  }

  const text = (key: keyof PriceFields, label: string, type: "text" | "number" | "url" | "date" = "text") => (
    <TextField
      label={label}
      type={type}
      {...(type === "number" ? { min: 0, step: 0.001, inputMode: "decimal" as const } : {})}
      value={fields[key]}
      onChange={(event) => setFields((current) => ({ ...current, [key]: event.target.value }))}
    />
  );

  return (
    <section className="models__section prices" aria-label="Model prices">
      <h2 className="models__section-title">Model prices</h2>
      <p className="models__muted">
        Prices are yours: enter them by hand with where and when you read them. A model with no price is never approved automatically for a
        paid job. USD per million tokens.
      </p>
      {rows.length > 0 && (
        <ul className="prices__rows" aria-label="Prices">
          {rows.map((row, index) => {
            const source = row.sourceUrl ?? "";
            return (
              <li key={(row.provider ?? "") + "/" + (row.model ?? "") + "\u0000" + index} className="prices__row">
                <span className="prices__model">
                  {row.provider ?? "—"}/{row.model ?? "—"}
                </span>
                {row.seeded === true && <span className="pill pill--grey">seeded</span>}
                <span className="prices__rates">{ratesText(row.rates)}</span>
                {row.sourceDate !== undefined && row.sourceDate !== "" && <span className="models__muted">read {row.sourceDate}</span>}
                {source !== "" && (
                  <ExternalLink className="prices__source" href={row.sourceUrl}>
                    {sourceLinkText(source)}
                  </ExternalLink>
                )}
                {row.seeded !== true && (
                  <button type="button" className="button button--ghost" disabled={busy} onClick={() => change.mutate({ clear: row })}>
                    Clear
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <div className="prices__form">
        <SelectField label="Provider" value={provider} options={PROVIDER_KINDS} onChange={(event) => setProvider(event.target.value)} />
        {text("model", "Model")}
        {text("input", "Input price", "number")}
        {text("cachedInput", "Cached input price", "number")}
        {text("output", "Output price", "number")}
        {text("sourceUrl", "Source link", "url")}
        {text("sourceDate", "Date read", "date")}
        <button type="button" className="button" disabled={!ready || busy} onClick={save}>
          Save price
        </button>
      </div>
    </section>
  );
}
