// A row that loads something persisted by its id: the id field and its button, which waits for an id.
export function IdLoadRow({
  value,
  onChange,
  label,
  placeholder,
  button,
  busy = false,
  loadOnEnter = false,
  onLoad,
}: {
  value: string;
  onChange: (value: string) => void;
  /** The field's accessible name. */
  label: string;
  placeholder: string;
  button: string;
  /** A load under way: the button waits for it. */
  busy?: boolean;
  /** Enter in the field loads too. */
  loadOnEnter?: boolean;
  /** Given the id as typed, trimmed; only called with one. */
  onLoad: (id: string) => void;
}) {
  const id = value.trim();
  const load = () => {
    if (id !== "") onLoad(id);
  };
  return (
    <div className="studio-runs__row">
      <input
        className="field__input"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={
          loadOnEnter
            ? (event) => {
                if (event.key === "Enter") load();
              }
            : undefined
        }
      />
      <button type="button" className="button" disabled={id === "" || busy} onClick={load}>
        {button}
      </button>
    </div>
  );
}
