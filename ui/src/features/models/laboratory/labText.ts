// The rate, time and provider texts the laboratory sections show.
import { formatPercent } from "../../../lib/format";
import { localDateTime } from "../../../lib/localFormat";

export const rate = (value: number | undefined) => (value === undefined ? "n/a" : formatPercent(value));
// A moment in the user's date and time; "not scheduled" when there is none.
export const momentText = (value: string | undefined) =>
  value !== undefined && !Number.isNaN(Date.parse(value)) ? localDateTime(new Date(value)) : "not scheduled";
export const PROVIDER_LABELS: Record<string, string> = { "llama-server": "llama-server", "lm-studio": "LM Studio", ollama: "Ollama" };
