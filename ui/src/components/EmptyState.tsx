import type { ComponentType } from "react";

export interface EmptyStateProps {
  icon: ComponentType<{ size?: number; "aria-hidden"?: boolean | "true" }>;
  title: string;
  description?: string;
  action?: { label: string; onClick: () => void };
}

export function EmptyState({ icon: Icon, title, description, action }: EmptyStateProps) {
  return (
    <div className="empty-state">
      <Icon size={32} aria-hidden="true" />
      <h3 className="empty-state__title">{title}</h3>
      {description !== undefined && <p className="empty-state__text">{description}</p>}
      {action !== undefined && (
        <button type="button" className="button" onClick={action.onClick}>
          {action.label}
        </button>
      )}
    </div>
  );
}
