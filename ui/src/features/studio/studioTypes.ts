// The Studio page's own vocabulary: what is selected and how much detail the canvas shows.

export type Selection = { kind: "node"; id: string } | { kind: "edge"; id: string } | null;

export type ViewMode = "guided" | "builder" | "expert";

export const VIEW_MODES: { mode: ViewMode; label: string; description: string }[] = [
  { mode: "guided", label: "Guided", description: "Plain language. Sockets and ids are hidden; use the palette and the inspector." },
  { mode: "builder", label: "Builder", description: "The working view: sockets, connections and editing operations." },
  {
    mode: "expert",
    label: "Expert",
    description: "Builder plus raw ids, component versions, socket types and node configuration.",
  },
];
