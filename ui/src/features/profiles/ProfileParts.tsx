// Pieces the profile panels share: the list of a panel's records and the id + label inputs of its form.
import type { ReactNode } from "react";
import { Alert } from "../../components/Alert";
import { Busy } from "../../components/Busy";
import { VirtualRows } from "../../components/VirtualRows";

/**
 * A panel's error, then its records as named items once loaded (a busy mark until then); a long
 * list keeps only the items in view in the page.
 */
export function ProfileItems<T>({
  error,
  pending,
  records,
  label,
  itemName,
  idOf,
  children,
}: {
  error: string | null;
  pending: boolean;
  records: readonly T[] | undefined;
  /** The list's accessible name. */
  label: string;
  /** What an item is called before its id, in its accessible name. */
  itemName: string;
  /** The id that names an item after `itemName`. */
  idOf: (record: T) => string;
  children: (record: T) => ReactNode;
}) {
  return (
    <>
      {error !== null && <Alert tone="error">{error}</Alert>}
      {pending && <Busy />}
      {records !== undefined && (
        <VirtualRows
          items={records}
          label={label}
          className="profiles__list"
          rowHeight={40}
          rowKey={(record, index) => idOf(record) + "\u0000" + index}
          rowClassName="profiles__item"
          rowLabel={(record) => itemName + " " + idOf(record)}
          render={(record) => children(record)}
        />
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
