// The canvas's order for Tab: every connection, then every node, each in graph order, as the
// document holds them when all are drawn. Only part of a large graph is drawn at a time, so
// the canvas follows this order itself where the next item is not drawn.

export interface CanvasItem {
  kind: "node" | "edge";
  id: string;
}

export class TabOrder {
  private readonly items: CanvasItem[];
  private readonly index = new Map<string, number>();

  constructor(edgeIds: readonly string[], nodeIds: readonly string[]) {
    this.items = [...edgeIds.map((id) => ({ kind: "edge" as const, id })), ...nodeIds.map((id) => ({ kind: "node" as const, id }))];
    this.items.forEach((item, i) => this.index.set(keyOf(item), i));
  }

  /** The item after (or before) `item`; null at either end or for an item not in the order. */
  next(item: CanvasItem, forward: boolean): CanvasItem | null {
    const at = this.index.get(keyOf(item));
    if (at === undefined) return null;
    return this.items[at + (forward ? 1 : -1)] ?? null;
  }
}

const keyOf = (item: CanvasItem) => `${item.kind}:${item.id}`;

/** The node or connection an element belongs to, and the element standing for it. */
export function canvasItemOf(element: Element | null): { item: CanvasItem; holder: HTMLElement | SVGElement } | null {
  const holder = element?.closest<HTMLElement | SVGElement>("[data-node-id], [data-edge-id]") ?? null;
  if (holder === null) return null;
  const node = holder.getAttribute("data-node-id");
  // The selector found it by one of the two attributes, so an edge holder has its id.
  return node !== null
    ? { item: { kind: "node", id: node }, holder }
    : { item: { kind: "edge", id: holder.getAttribute("data-edge-id") ?? "" }, holder };
}

/** The element standing for `item` inside `root`, when it is drawn. */
export function holderOf(root: Element, item: CanvasItem): HTMLElement | SVGElement | null {
  const attribute = item.kind === "node" ? "data-node-id" : "data-edge-id";
  for (const element of root.querySelectorAll<HTMLElement | SVGElement>(`[${attribute}]`)) {
    if (element.getAttribute(attribute) === item.id) return element;
  }
  return null;
}

/** The holder and what inside it Tab stops at, in document order. */
export function tabStops(holder: HTMLElement | SVGElement): (HTMLElement | SVGElement)[] {
  const inside = [...holder.querySelectorAll<HTMLElement | SVGElement>("button, [tabindex]")].filter((element) => {
    if (element instanceof HTMLButtonElement && element.disabled) return false;
    const index = element.getAttribute("tabindex");
    return index === null ? element instanceof HTMLButtonElement : Number(index) >= 0;
  });
  return [holder, ...inside];
}
