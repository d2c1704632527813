import { useQuery } from "@tanstack/react-query";
import { fetchCatalog } from "../../../api/modelCatalog";
import { ApiError } from "../../../api/request";
import { LIFECYCLE_LOAD_FAILED, servingKeys } from "../../../api/serving";
import { messageOf } from "../../../lib/readers";

/** The model catalog, read once for the four serving sections. */
export function useServingCatalog() {
  return useQuery({ queryKey: servingKeys.catalog, queryFn: () => fetchCatalog(LIFECYCLE_LOAD_FAILED) });
}

/** A load failure's text; a request that got no answer at all shows the operation's own sentence. */
export function loadErrorText(error: unknown, fallback: string): string {
  if (error instanceof ApiError && error.reply.status === 0) return fallback;
  return messageOf(error, fallback);
}
