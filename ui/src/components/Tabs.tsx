import type { ReactNode } from "react";

export interface TabOption<T extends string> {
  value: T;
  label: ReactNode;
}

/** A row of toggle buttons; the chosen one is `aria-pressed="true"`. */
export function Tabs<T extends string>({
  options,
  value,
  onChange,
  label,
}: {
  options: TabOption<T>[];
  value: T;
  onChange: (value: T) => void;
  label: string;
}) {
  return (
    <div className="tabs" role="group" aria-label={label}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          className={"tabs__tab" + (option.value === value ? " tabs__tab--active" : "")}
          aria-pressed={option.value === value}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
