import { QueryClient } from "@tanstack/react-query";
import { sharePlain } from "./sharing";

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, staleTime: 0, structuralSharing: sharePlain },
    },
  });
}
