// A peer's value shown as indented JSON in a <pre>: raw records, receipts, results. The text
// is a child of the <pre>, never markup, so whatever the value holds is shown as text.

export type JsonViewProps = {
  value: unknown;
  /** The view's accessible name, where the screen or its tests find it by name. */
  label?: string;
  className?: string;
  /** Lets the keyboard reach the box, so a long value can be scrolled without a mouse. */
  focusable?: boolean;
  /** Shown when the value has no JSON form (undefined); some views show "null" there. */
  absentText?: string;
};

/** The value as indented JSON, or `absentText` when it has no JSON form. */
export function jsonText(value: unknown, absentText = ""): string {
  return JSON.stringify(value, null, 2) ?? absentText;
}

export function JsonView({ value, label, className, focusable = false, absentText = "" }: JsonViewProps) {
  return (
    <pre className={className} aria-label={label} tabIndex={focusable ? 0 : undefined}>
      {jsonText(value, absentText)}
    </pre>
  );
}
