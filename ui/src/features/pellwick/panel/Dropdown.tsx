// The panel's small select, also the avatar row's model choice.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { isNode } from "../../../lib/domNodes";

export interface DropdownOption {
  value: string;
  label: string;
}

export interface DropdownProps {
  value: string;
  options: DropdownOption[];
  onChange: (value: string) => void;
  /** The name of the menu for assistive technology. */
  label: string;
  disabled?: boolean;
}

/**
 * The panel's small select: a button with the chosen option's label (the raw value when
 * none matches) and "▾", and a menu that choosing, a click elsewhere or Escape closes.
 */
export function Dropdown({ value, options, onChange, label, disabled = false }: DropdownProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  const chosen = options.find((option) => option.value === value);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: PointerEvent | MouseEvent) => {
      if (root.current !== null && !(isNode(event.target) && root.current.contains(event.target))) setOpen(false);
    };
    document.addEventListener("pointerdown", closeOutside);
    document.addEventListener("mousedown", closeOutside);
    return () => {
      document.removeEventListener("pointerdown", closeOutside);
      document.removeEventListener("mousedown", closeOutside);
    };
  }, [open]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape" && open) {
      // Only the menu closes, not the window around it.
      event.stopPropagation();
      setOpen(false);
      button.current?.focus();
    }
  };

  const choose = (next: string) => {
    setOpen(false);
    button.current?.focus();
    if (next !== value) onChange(next);
  };

  return (
    <div className="pellwick-dropdown" ref={root} onKeyDown={onKeyDown}>
      <button
        ref={button}
        type="button"
        className="pellwick-dropdown__button"
        aria-label={label + ": " + (chosen?.label ?? value)}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        disabled={disabled}
        onClick={() => setOpen((was) => !was)}
      >
        {chosen?.label ?? value}
        <span aria-hidden="true"> ▾</span>
      </button>
      {open && (
        <ul className="pellwick-dropdown__menu" role="listbox" id={menuId} aria-label={label}>
          {options.map((option) => (
            <li
              key={option.value}
              role="option"
              aria-selected={option.value === value}
              tabIndex={-1}
              className="pellwick-dropdown__option"
              onClick={() => choose(option.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  choose(option.value);
                }
              }}
            >
              <span aria-hidden="true" className="pellwick-dropdown__mark">
                {option.value === value ? "✓" : ""}
              </span>
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
