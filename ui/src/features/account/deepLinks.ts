// The desktop application's callback links ("corvane://auth?token=…&refresh=…").
import { DEEP_LINK_SCHEME, type TokenPair } from "./accountTypes";

/** The first "corvane://auth" callback link with both tokens, or null. */
export function pairFromDeepLinks(links: readonly string[]): TokenPair | null {
  for (const link of links) {
    let parsed: URL;
    try {
      parsed = new URL(link);
    } catch {
      continue;
    }
    if (parsed.protocol !== DEEP_LINK_SCHEME + ":" || parsed.hostname !== "auth") continue;
    if (!["", "/", "/callback"].includes(parsed.pathname)) continue;
    const accessToken = parsed.searchParams.get("token");
    const refreshToken = parsed.searchParams.get("refresh");
    if (accessToken !== null && accessToken !== "" && refreshToken !== null && refreshToken !== "") return { accessToken, refreshToken };
  }
  return null;
}
