import { useState } from "react";

/** A field the 5 s refresh fills only while the user has not changed it. */
export function useEditedField(server: string) {
  const [typed, setTyped] = useState<string | null>(null);
  return { value: typed ?? server, set: setTyped, reset: () => setTyped(null) };
}
