import { useState } from "react";
import { ConfirmDialog } from "../../../components/ConfirmDialog";

/** A button whose action runs only after the user confirms it; "Keep" backs out. */
export function ConfirmButton({
  label,
  title,
  message = "",
  confirmLabel,
  disabled,
  onConfirm,
}: {
  label: string;
  title: string;
  message?: string;
  confirmLabel: string;
  disabled: boolean;
  onConfirm: () => void;
}) {
  const [asking, setAsking] = useState(false);
  return (
    <>
      <button type="button" className="button button--ghost" disabled={disabled} onClick={() => setAsking(true)}>
        {label}
      </button>
      {asking && (
        <ConfirmDialog
          title={title}
          message={message}
          confirmLabel={confirmLabel}
          cancelLabel="Keep"
          onCancel={() => setAsking(false)}
          onConfirm={() => {
            setAsking(false);
            onConfirm();
          }}
        />
      )}
    </>
  );
}
