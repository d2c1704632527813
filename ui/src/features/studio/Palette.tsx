// "Add a component": one button per catalogue entry, in catalogue order.
import { ComponentCatalog } from "./model/catalog";
import { ACCENT_COLOURS } from "./canvas/NodeView";

export function Palette({ onAdd, disabled }: { onAdd: (type: string) => void; disabled: boolean }) {
  return (
    <section className="studio-palette" aria-label="Add a component">
      <h2 className="studio__section-title">Add a component</h2>
      <p className="studio__note">Click to add. With a group, branch or loop selected, the new component goes inside it.</p>
      <div className="studio-palette__items">
        {ComponentCatalog.map((entry) => (
          <button
            key={entry.type}
            type="button"
            className="studio-palette__item"
            aria-label={entry.label}
            disabled={disabled}
            style={{ ["--node-accent" as string]: ACCENT_COLOURS[entry.accent] }}
            onClick={() => onAdd(entry.type)}
          >
            <span className="studio-palette__label">{entry.label}</span>
            <span className="studio-palette__type">{entry.type}</span>
          </button>
        ))}
      </div>
    </section>
  );
}
