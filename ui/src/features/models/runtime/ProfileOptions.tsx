// The selected profile's backend options: each option of its support matrix, with an input for
// the supported ones.
import type { SupportOption } from "../../../api/modelRuntime";
import { toText } from "../../../lib/text";
import type { JsonObject } from "../../../lib/json";

export function ProfileOptions({
  matrix,
  options,
  onChange,
}: {
  matrix: SupportOption[];
  options: JsonObject;
  onChange: (key: string, value: unknown) => void;
}) {
  return (
    <>
      {matrix.map((option) => {
        const key = option.optionKey ?? "";
        const supported = option.supported === true;
        return (
          <div key={key} className={supported ? "" : "muted"}>
            <div>
              <code>{key}</code> <span className="small">{supported ? (option.type ?? "") : "unsupported"}</span>
            </div>
            <div className="muted small">{(option.description ?? "") + (option.reason ? " — " + option.reason : "")}</div>
            {supported && <OptionInput option={option} value={options[key]} onChange={(value) => onChange(key, value)} />}
          </div>
        );
      })}
    </>
  );
}

// `value` comes from the profile's options map, which stays opaque (a tuned copy sends it back
// whole, values the inputs do not edit included), so a text input shows it through toText.
function OptionInput({ option, value, onChange }: { option: SupportOption; value: unknown; onChange: (value: unknown) => void }) {
  const key = option.optionKey ?? "";
  const type = option.type ?? "";
  if (type === "boolean")
    return <input type="checkbox" aria-label={key} checked={value === true} onChange={(event) => onChange(event.target.checked)} />;
  if (type === "enum")
    return (
      <select
        aria-label={key}
        value={value === undefined ? "" : String(value)}
        onChange={(event) => onChange(event.target.value === "" ? undefined : event.target.value)}
      >
        <option value="">Backend default</option>
        {option.enumValues.map((choice) => (
          <option key={choice} value={choice}>
            {choice}
          </option>
        ))}
      </select>
    );
  if (type === "integer" || type === "number")
    return (
      <input
        type="number"
        aria-label={key}
        step={type === "integer" ? 1 : "any"}
        defaultValue={typeof value === "number" ? value : ""}
        onChange={(event) => {
          const text = event.target.value.trim();
          onChange(text === "" || !Number.isFinite(Number(text)) ? undefined : Number(text));
        }}
      />
    );
  return (
    <input
      type="text"
      aria-label={key}
      placeholder="backend default"
      value={value === undefined ? "" : toText(value)}
      onChange={(event) => onChange(event.target.value === "" ? undefined : event.target.value)}
    />
  );
}
