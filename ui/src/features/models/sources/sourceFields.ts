// What the source forms share: the endpoint the lab has for a provider, and a field that follows it.
import { useState } from "react";
import type { LabSource } from "../../../api/modelSources";
import { DEFAULT_ENDPOINTS, type SourceProvider } from "./sourceRules";

/** The endpoint the lab has for a provider (its first source), else the provider's default. */
export function configuredEndpoint(sources: LabSource[], provider: SourceProvider): string {
  return sources.find((source) => source.provider === provider && source.endpoint !== "")?.endpoint ?? DEFAULT_ENDPOINTS[provider];
}

/** A field that shows `follow` until the user types in it. */
export function useFollowingField(follow: string, initial?: string) {
  const [typed, setTyped] = useState<string | null>(initial ?? null);
  return { value: typed ?? follow, set: setTyped, release: () => setTyped(null) };
}
