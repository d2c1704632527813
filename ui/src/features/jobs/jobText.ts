// Texts the queue, the attempts and the drafts show alike.

/** The texts joined with commas, or the placeholder when there are none. */
export function joined(items: readonly string[], placeholder: string): string {
  return items.length === 0 ? placeholder : items.join(", ");
}

/** The text, or the placeholder when it is missing or empty. */
export function orText(value: string | undefined, placeholder: string): string {
  return value === undefined || value === "" ? placeholder : value;
}
