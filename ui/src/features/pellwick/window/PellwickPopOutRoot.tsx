// The pop-out window's whole page: the panel alone, no layout, router or host connection; its
// own query client, as this page does not run inside the main window's providers.
import { QueryClientProvider } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { createQueryClient } from "../../../lib/queryClient";
import { isNative } from "../../../native/commands";
import { discoverPellwickEngine, pellwickEngineOrigin } from "../host/discovery";
import { CONVERSATION_KEY } from "../panel/conversation";
import { PellwickPanel } from "../panel/PellwickPanel";
import { setPellwickEngineBase } from "../runtime/engineBase";
import { pageRuntimeClient } from "../runtime/runtimeClient";
import "../pellwick.css";

const FORWARD = "/api/pellwick";

/** The engine's address for this page: the local API's forward until discovery names the engine. */
export function usePellwickEngineBase(): string {
  const [base, setBase] = useState(FORWARD);
  useEffect(() => {
    if (!isNative()) return;
    let alive = true;
    void discoverPellwickEngine(false).then((engine) => {
      const origin = pellwickEngineOrigin(engine.host_url);
      if (!alive || origin === undefined) return;
      setPellwickEngineBase(origin);
      setBase(origin);
    });
    return () => {
      alive = false;
    };
  }, []);
  return base;
}

export default function PellwickPopOutRoot() {
  const engineUrl = usePellwickEngineBase();
  const [queryClient] = useState(createQueryClient);
  return (
    <QueryClientProvider client={queryClient}>
      <div className="pellwick-popout">
        <PellwickPanel runtime={pageRuntimeClient()} providerId="corvane" engineUrl={engineUrl} conversationKey={CONVERSATION_KEY} />
      </div>
    </QueryClientProvider>
  );
}
