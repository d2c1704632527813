// Pieces the profile panels share: the list of a panel's records and the id + label inputs of its form.
import type { ReactNode } from "react";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";

/** A panel's error, then its records as named items once loaded (a busy mark until then). */
export function ProfileItems<T extends { id?: string }>({
  error,
  pending,
  records,
  itemName,
  children,
}: {
  error: string | null;
  pending: boolean;
  records: readonly T[] | undefined;
  /** What an item is called before its id, in its accessible name. */
  itemName: string;
  children: (record: T) => ReactNode;
}) {
  return (
    <>
      {error !== null && <Alert tone="error">{error}</Alert>}
      {pending && <Busy />}
      {records !== undefined && (
        <ul className="profiles__list">
          {records.map((record, index) => (
            <li key={(record.id ?? "") + index} className="profiles__item" aria-label={itemName + " " + (record.id ?? "")}>
              {children(record)}
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

const ID_AND_LABEL = [
  ["id", "id (lowercase)"],
  ["label", "label"],
] as const;

/** A profile form's id and label, each named by its placeholder. */
export function IdAndLabelInputs({
  id,
  label,
  onChange,
}: {
  id: string;
  label: string;
  onChange: (change: { id: string } | { label: string }) => void;
}) {
  const values = { id, label };
  return ID_AND_LABEL.map(([key, name]) => (
    <input
      key={key}
      className="field__input"
      aria-label={name}
      placeholder={name}
      value={values[key]}
      onChange={(event) => onChange(key === "id" ? { id: event.target.value } : { label: event.target.value })}
    />
  ));
}
