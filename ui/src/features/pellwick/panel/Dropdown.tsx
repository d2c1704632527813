// The panel's small select: a button with the chosen label and "▾", and a list of options.
import { useEffect, useId, useRef, useState } from "react";

export interface DropdownOption {
  value: string;
  label: string;
}

export function Dropdown({
  label,
  value,
  options,
  onChange,
  disabled = false,
}: {
  label: string;
  value: string;
  options: DropdownOption[];
  onChange: (value: string) => void;
  disabled?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const listId = useId();
  const chosen = options.find((option) => option.value === value);

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (root.current !== null && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  return (
    <div
      className="pellwick-dropdown"
      ref={root}
      onKeyDown={(event) => {
        if (event.key === "Escape" && open) {
          // Closes the menu only, not the window around it.
          event.stopPropagation();
          setOpen(false);
        }
      }}
    >
      <button
        type="button"
        className="pellwick-dropdown__button"
        aria-label={label + ": " + (chosen?.label ?? value)}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        disabled={disabled}
        onClick={() => setOpen((was) => !was)}
      >
        <span>{chosen?.label ?? value}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <ul className="pellwick-dropdown__menu" role="listbox" id={listId} aria-label={label}>
          {options.map((option) => (
            <li
              key={option.value}
              role="option"
              aria-selected={option.value === value}
              tabIndex={0}
              className={"pellwick-dropdown__option" + (option.value === value ? " pellwick-dropdown__option--chosen" : "")}
              onClick={() => {
                onChange(option.value);
                setOpen(false);
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  onChange(option.value);
                  setOpen(false);
                }
              }}
            >
              {option.value === value ? "✓ " : ""}
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
