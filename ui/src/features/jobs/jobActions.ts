// The jobs page's actions. They share one busy state (while any runs, every action button
// waits) and one line above the page that tells the newest action's outcome.
import { useIsMutating, useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { createContext, useContext, type Dispatch, type SetStateAction } from "react";
import { jobsKeys } from "../../api/jobs";
import { messageOf } from "../../lib/readers";

export type Notice = { status: string | null; error: string | null };
export const NO_NOTICE: Notice = { status: null, error: null };

const NoticeContext = createContext<Dispatch<SetStateAction<Notice>>>(() => undefined);
/** Given the page's notice setter, so every section's action reports to the one line. */
export const NoticeProvider = NoticeContext.Provider;
export const useNotice = () => useContext(NoticeContext);

const ACTION_KEY = ["jobs", "action"] as const;

/** The queue, the review queue and the workspace root, as the page's Refresh reloads them. */
export function refreshJobs(queryClient: QueryClient) {
  return Promise.all(
    [jobsKeys.list, jobsKeys.reviewQueue, jobsKeys.workspaceRoot].map((queryKey) => queryClient.refetchQueries({ queryKey })),
  );
}

/** True while any of the page's actions runs. */
export function useJobsBusy(): boolean {
  return useIsMutating({ mutationKey: ACTION_KEY }) > 0;
}

/**
 * One action: its work answers the line to show; the lists are reloaded after it unless
 * `refresh` is false, and the page stays busy until they are.
 */
export function useJobAction<V>(work: (variables: V) => Promise<string>, { refresh = true }: { refresh?: boolean } = {}) {
  const queryClient = useQueryClient();
  const report = useNotice();
  return useMutation({
    mutationKey: ACTION_KEY,
    mutationFn: work,
    onMutate: () => report(NO_NOTICE),
    onSuccess: async (status) => {
      report({ status, error: null });
      if (refresh) await refreshJobs(queryClient);
    },
    onError: (error) => report({ status: null, error: messageOf(error, "Request failed") }),
  });
}
