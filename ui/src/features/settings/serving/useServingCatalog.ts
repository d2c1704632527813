import { useQuery } from "@tanstack/react-query";
import { ApiError } from "../../../api/request";
import { servingQueries } from "../../../api/serving";
import { messageOf } from "../../../lib/readers";

/** The model catalog, read once for the four serving sections. */
export function useServingCatalog() {
  return useQuery(servingQueries.catalog);
}

/** A load failure's text; a request that got no answer at all shows the operation's own sentence. */
export function loadErrorText(error: unknown, fallback: string): string {
  if (error instanceof ApiError && error.reply.status === 0) return fallback;
  return messageOf(error, fallback);
}
