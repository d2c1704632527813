import { useQueryClient, type QueryKey } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import type { ReactNode } from "react";

/** A System page's title with its Refresh button, which reads the page's query again. */
export function PageHead({ title, queryKey }: { title: ReactNode; queryKey: QueryKey }) {
  const queryClient = useQueryClient();
  return (
    <div className="system__head">
      <h1 className="page__title">{title}</h1>
      <button type="button" className="button" onClick={() => void queryClient.invalidateQueries({ queryKey })}>
        <RefreshCw size={14} aria-hidden="true" /> Refresh
      </button>
    </div>
  );
}
