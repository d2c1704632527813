import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import { liveQueries, type Comparison } from "../../api/live";
import { messageOf } from "../../lib/readers";

/**
 * The comparison of two archived jobs shown in the detail, with its failure. Each compare or
 * close starts a new round, so a reply that answers an older round is dropped.
 */
export function useComparison() {
  const queryClient = useQueryClient();
  const [shown, setShown] = useState<Comparison | null>(null);
  const [error, setError] = useState<string | null>(null);
  const round = useRef(0);

  const compare = useCallback(
    async (a: string, b: string) => {
      const mine = ++round.current;
      try {
        const result = await queryClient.fetchQuery(liveQueries.comparison(a, b));
        if (mine !== round.current) return;
        setShown(result);
        setError(null);
      } catch (failure) {
        if (mine !== round.current) return;
        setError(messageOf(failure, "The comparison failed"));
      }
    },
    [queryClient],
  );
  const close = useCallback(() => {
    setShown(null);
    round.current += 1;
  }, []);
  const clearError = useCallback(() => setError(null), []);

  return { shown, error, compare: (a: string, b: string) => void compare(a, b), close, clearError };
}
