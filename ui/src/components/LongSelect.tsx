// A <select> over a list that may hold thousands of choices (every model of a catalog, in a
// select per role): until the user comes to it, only the chosen option is in the document, so a
// screen with several such selects does not carry thousands of option elements it never shows.
// The full list is drawn when the select takes the focus (mouse, Tab or a screen reader) or the
// pointer comes over it, before the browser opens its menu, and it stays drawn while the select
// holds the focus: an open menu must keep the options it was built from.
import { useState, type FocusEvent, type PointerEvent, type ReactNode, type SelectHTMLAttributes } from "react";
import { controlAttributes, Frame, useFrame, type FieldFrame } from "./Field";
import { PLAIN_ROWS } from "./rowWindow";

export interface LongSelectOption {
  value: string;
  label: string;
}

export type LongSelectProps = Omit<SelectHTMLAttributes<HTMLSelectElement>, "value" | "children"> & {
  value: string;
  options: readonly LongSelectOption[];
  /** Options drawn before the list at all times, such as a "none" choice. */
  leading?: ReactNode;
};

export function LongSelect({ value, options, leading, onFocus, onBlur, onPointerEnter, onPointerLeave, ...rest }: LongSelectProps) {
  const [drawn, setDrawn] = useState(false);
  const long = options.length > PLAIN_ROWS;
  const shown = !long || drawn ? options : options.filter((option) => option.value === value);
  return (
    <select
      {...rest}
      value={value}
      onFocus={(event: FocusEvent<HTMLSelectElement>) => {
        setDrawn(true);
        onFocus?.(event);
      }}
      onBlur={(event: FocusEvent<HTMLSelectElement>) => {
        setDrawn(false);
        onBlur?.(event);
      }}
      onPointerEnter={(event: PointerEvent<HTMLSelectElement>) => {
        setDrawn(true);
        onPointerEnter?.(event);
      }}
      onPointerLeave={(event: PointerEvent<HTMLSelectElement>) => {
        if (document.activeElement !== event.currentTarget) setDrawn(false);
        onPointerLeave?.(event);
      }}
    >
      {leading}
      {shown.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

export type LongSelectFieldProps = FieldFrame & Omit<LongSelectProps, "className">;

/** A labelled `LongSelect` with the shared field classes, like `SelectField` for a long list. */
export function LongSelectField({ label, hint, error, className, controlClassName, id, ...select }: LongSelectFieldProps) {
  const frame = useFrame(id, hint, error);
  return (
    <Frame frame={frame} label={label} hint={hint} error={error} className={className}>
      <LongSelect {...select} {...controlAttributes(frame, controlClassName, select["aria-invalid"])} />
    </Frame>
  );
}
