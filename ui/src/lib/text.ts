/**
 * A peer's value as text for display: text as is, numbers and booleans through String,
 * objects and arrays as compact JSON, missing as the placeholder. A JSON object put
 * straight into React would unmount the page.
 */
export function toText(value: unknown, placeholder = ""): string {
  if (value === undefined || value === null) return placeholder;
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  try {
    return JSON.stringify(value) ?? placeholder;
  } catch {
    return placeholder;
  }
}
