import { useId, type ReactNode } from "react";
import { ErrorBoundary } from "../../components/ErrorBoundary";

/**
 * One section of the Preferences page: a labelled region with its heading, an optional
 * description, and its body. Sections load and fail on their own, inside their body: one
 * bad record shows as that section's error, never a blank page.
 */
export function SettingsSection({
  title,
  description,
  children,
  className,
}: {
  title: string;
  description?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  const headingId = useId();
  return (
    <section className={"settings-section" + (className ? " " + className : "")} aria-labelledby={headingId}>
      <h2 className="settings-section__title" id={headingId}>
        {title}
      </h2>
      {description !== undefined && <p className="settings-section__description">{description}</p>}
      <ErrorBoundary>{children}</ErrorBoundary>
    </section>
  );
}

/**
 * A collapsed disclosure section ("Storage (advanced)", "Database (advanced)"): its body
 * mounts only once opened, so its loads start then.
 */
export function SettingsDisclosure({
  title,
  description,
  open,
  onToggle,
  children,
}: {
  title: string;
  description: ReactNode;
  open: boolean;
  onToggle: (open: boolean) => void;
  children: ReactNode;
}) {
  const bodyId = useId();
  return (
    <section className="settings-section settings-disclosure" aria-label={title}>
      <h2 className="settings-section__title">
        <button
          type="button"
          className="settings-disclosure__toggle"
          aria-expanded={open}
          aria-controls={bodyId}
          onClick={() => onToggle(!open)}
        >
          {title}
        </button>
      </h2>
      <p className="settings-section__description">{description}</p>
      <div id={bodyId} hidden={!open}>
        {open && <ErrorBoundary>{children}</ErrorBoundary>}
      </div>
    </section>
  );
}
