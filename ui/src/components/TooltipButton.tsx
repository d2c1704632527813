import { useId, useState, type ButtonHTMLAttributes } from "react";

/**
 * A button with a tooltip of the page's own, in place of the browser's `title` tooltip: the
 * engine's tooltip stays on screen when the button opens another window, since the pointer
 * never moves off it in this one. This one closes on click, on leaving and on blur.
 */
export function TooltipButton({
  tooltip,
  onClick,
  onFocus,
  onBlur,
  onKeyDown,
  ...button
}: ButtonHTMLAttributes<HTMLButtonElement> & { tooltip: string }) {
  const id = useId();
  const [shown, setShown] = useState(false);
  return (
    // The anchor takes the pointer events: a disabled button gets none, and its tooltip says why.
    <span className="tooltip-anchor" onPointerEnter={() => setShown(true)} onPointerLeave={() => setShown(false)}>
      <button
        type="button"
        {...button}
        aria-describedby={id}
        onClick={(event) => {
          setShown(false);
          onClick?.(event);
        }}
        onFocus={(event) => {
          setShown(true);
          onFocus?.(event);
        }}
        onBlur={(event) => {
          setShown(false);
          onBlur?.(event);
        }}
        onKeyDown={(event) => {
          if (event.key === "Escape") setShown(false);
          onKeyDown?.(event);
        }}
      />
      <span role="tooltip" id={id} className="tooltip" hidden={!shown}>
        {tooltip}
      </span>
    </span>
  );
}
