// A labelled form control with the shared field classes: the label wraps its control (so the
// control's accessible name is the label text), and a hint or an error sits right after it,
// tied to the control by aria-describedby (outside the label, so it is not part of the name).
import { useId, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes, type TextareaHTMLAttributes } from "react";

export type FieldFrame = {
  label: ReactNode;
  /** A line under the control: what to enter. */
  hint?: ReactNode;
  /** What is wrong with the value: shown as an alert and marks the control invalid. */
  error?: string | null;
  /** Extra classes of the label box beside `field` (e.g. a row's growing field). */
  className?: string;
  /** Extra classes of the control beside `field__input`. */
  controlClassName?: string;
};

export function useFrame(id: string | undefined, hint: ReactNode, error: string | null | undefined) {
  const own = useId();
  const controlId = id ?? own;
  const hintId = hint !== undefined && hint !== null ? controlId + "-hint" : undefined;
  const errorId = error !== undefined && error !== null && error !== "" ? controlId + "-error" : undefined;
  const describedBy = [hintId, errorId].filter((part) => part !== undefined).join(" ") || undefined;
  return { controlId, hintId, errorId, describedBy };
}

/** The attributes every framed control carries: its id, the field class, its description and its invalid mark. */
export function controlAttributes(frame: ReturnType<typeof useFrame>, controlClassName: string | undefined, ariaInvalid: AriaInvalid) {
  return {
    id: frame.controlId,
    className: ("field__input " + (controlClassName ?? "")).trim(),
    "aria-describedby": frame.describedBy,
    "aria-invalid": frame.errorId !== undefined ? true : ariaInvalid,
  };
}

type AriaInvalid = InputHTMLAttributes<HTMLInputElement>["aria-invalid"];

/** The label box around a control, then its hint and its error; for the field controls here and beside them. */
export function Frame({
  frame,
  label,
  hint,
  error,
  className,
  children,
}: {
  frame: ReturnType<typeof useFrame>;
  label: ReactNode;
  hint: ReactNode;
  error: string | null | undefined;
  className: string | undefined;
  children: ReactNode;
}) {
  return (
    <>
      <label className={("field " + (className ?? "")).trim()} htmlFor={frame.controlId}>
        <span className="field__label">{label}</span>
        {children}
      </label>
      {frame.hintId !== undefined && (
        <p className="field__hint" id={frame.hintId}>
          {hint}
        </p>
      )}
      {frame.errorId !== undefined && (
        <p className="field__error" id={frame.errorId} role="alert">
          {error}
        </p>
      )}
    </>
  );
}

export type TextFieldProps = FieldFrame & Omit<InputHTMLAttributes<HTMLInputElement>, "className">;

/** A labelled `<input>`; every input attribute (value, onChange, type, disabled, required…) passes through. */
export function TextField({ label, hint, error, className, controlClassName, id, ...input }: TextFieldProps) {
  const frame = useFrame(id, hint, error);
  return (
    <Frame frame={frame} label={label} hint={hint} error={error} className={className}>
      <input {...input} {...controlAttributes(frame, controlClassName, input["aria-invalid"])} />
    </Frame>
  );
}

export type TextAreaFieldProps = FieldFrame & Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "className">;

/** A labelled `<textarea>`; every text-area attribute (value, onChange, rows, placeholder…) passes through. */
export function TextAreaField({ label, hint, error, className, controlClassName, id, ...area }: TextAreaFieldProps) {
  const frame = useFrame(id, hint, error);
  return (
    <Frame frame={frame} label={label} hint={hint} error={error} className={className}>
      <textarea {...area} {...controlAttributes(frame, controlClassName, area["aria-invalid"])} />
    </Frame>
  );
}

export type SelectOption = string | { value: string; label: string; disabled?: boolean };

export type SelectFieldProps = FieldFrame &
  Omit<SelectHTMLAttributes<HTMLSelectElement>, "className" | "value"> & {
    value: string;
    /** The choices, as values shown as they are or as value + label; `children` options follow them. */
    options?: readonly SelectOption[];
    /** A first choice with the value "" (e.g. "no tool profile"). */
    placeholder?: string;
    /** Offer the current value even when it is none of the options, so a value the peer sent is not lost. */
    keepCurrent?: boolean;
  };

const valueOf = (option: SelectOption) => (typeof option === "string" ? option : option.value);

/** A labelled `<select>` over `options`; every select attribute (onChange, disabled…) passes through. */
export function SelectField({
  label,
  hint,
  error,
  className,
  controlClassName,
  id,
  value,
  options = [],
  placeholder,
  keepCurrent = false,
  children,
  ...select
}: SelectFieldProps) {
  const frame = useFrame(id, hint, error);
  const unknown = keepCurrent && !(placeholder !== undefined && value === "") && !options.some((option) => valueOf(option) === value);
  return (
    <Frame frame={frame} label={label} hint={hint} error={error} className={className}>
      <select {...select} {...controlAttributes(frame, controlClassName, select["aria-invalid"])} value={value}>
        {placeholder !== undefined && <option value="">{placeholder}</option>}
        {unknown && <option value={value}>{value}</option>}
        {options.map((option) =>
          typeof option === "string" ? (
            <option key={option} value={option}>
              {option}
            </option>
          ) : (
            <option key={option.value} value={option.value} disabled={option.disabled}>
              {option.label}
            </option>
          ),
        )}
        {children}
      </select>
    </Frame>
  );
}
