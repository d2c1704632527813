// A <select> over a list that may hold thousands of choices (every model of a catalog, in a
// select per role): until the user comes to it, only the chosen option is in the document, so a
// screen with several such selects does not carry thousands of option elements it never shows.
// The full list is drawn when the select takes the focus (mouse, Tab or a screen reader) or the
// pointer comes over it, before the browser opens its menu, and it stays drawn while the select
// holds the focus: an open menu must keep the options it was built from. The choices may be
// given as the screen holds them (its models) with how each reads as an option, so a label is
// made only for an option drawn, not for every choice of every select on each render.
import { useState, type FocusEvent, type PointerEvent, type ReactNode, type SelectHTMLAttributes } from "react";
import { controlAttributes, Frame, useFrame, type FieldFrame } from "./Field";
import { PLAIN_ROWS } from "./rowWindow";

export interface LongSelectOption {
  value: string;
  label: string;
}

/**
 * The choices as options, or as the screen's own items with the value and label of each; with
 * `chosen`, the choice whose value is `value` (null: none is), where the caller has it at hand: a
 * long list is then not searched for it until it is drawn whole.
 */
export type LongSelectChoices<T> =
  | { options: readonly LongSelectOption[]; optionValue?: never; optionLabel?: never; chosen?: LongSelectOption | null }
  | { options: readonly T[]; optionValue: (choice: T) => string; optionLabel: (choice: T) => string; chosen?: T | null };

export type LongSelectProps<T = LongSelectOption> = Omit<SelectHTMLAttributes<HTMLSelectElement>, "value" | "children"> &
  LongSelectChoices<T> & {
    value: string;
    /** Options drawn before the list at all times, such as a "none" choice. */
    leading?: ReactNode;
  };

/** Omit over each member of a union, so that the members stay apart. */
type OmitEach<T, K extends PropertyKey> = T extends unknown ? Omit<T, K> : never;

type ChoiceList<C> = {
  options: readonly C[];
  optionValue: (choice: C) => string;
  optionLabel: (choice: C) => string;
  chosen?: C | null;
};

/** The options in the document: every choice once drawn whole, until then the chosen one only. */
function drawnOptions<C>({ options, optionValue, optionLabel, chosen }: ChoiceList<C>, value: string, whole: boolean): ReactNode {
  let shown: readonly C[];
  if (options.length <= PLAIN_ROWS || whole) shown = options;
  else if (chosen !== undefined) shown = chosen === null ? [] : [chosen];
  else shown = options.filter((choice) => optionValue(choice) === value);
  return shown.map((choice) => {
    const choiceValue = optionValue(choice);
    return (
      <option key={choiceValue} value={choiceValue}>
        {optionLabel(choice)}
      </option>
    );
  });
}

export function LongSelect<T = LongSelectOption>(props: LongSelectProps<T>) {
  const [drawn, setDrawn] = useState(false);
  const {
    value,
    options: _options,
    chosen: _chosen,
    optionValue: _value,
    optionLabel: _label,
    leading,
    onFocus,
    onBlur,
    onPointerEnter,
    onPointerLeave,
    ...rest
  } = props;
  const options =
    props.optionValue === undefined
      ? drawnOptions(
          { options: props.options, chosen: props.chosen, optionValue: (option) => option.value, optionLabel: (option) => option.label },
          value,
          drawn,
        )
      : drawnOptions(props, value, drawn);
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
      {options}
    </select>
  );
}

export type LongSelectFieldProps = FieldFrame & OmitEach<LongSelectProps, "className">;

/** A labelled `LongSelect` with the shared field classes, like `SelectField` for a long list. */
export function LongSelectField({ label, hint, error, className, controlClassName, id, ...select }: LongSelectFieldProps) {
  const frame = useFrame(id, hint, error);
  return (
    <Frame frame={frame} label={label} hint={hint} error={error} className={className}>
      <LongSelect {...select} {...controlAttributes(frame, controlClassName, select["aria-invalid"])} />
    </Frame>
  );
}
