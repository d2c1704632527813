// The main window's Pellwick: one host connection for the page, the floating window, and
// the Studio's workflow section while the Studio publishes one.
import { useMemo } from "react";
import { useLocation } from "react-router";
import { CORVANE_HOST_CONFIG } from "../host/config";
import { usePellwickHost } from "../host/usePellwickHost";
import { usePellwickIntegration } from "../integration";
import { CONVERSATION_KEY } from "../panel/conversation";
import { PellwickPanel } from "../panel/PellwickPanel";
import { pageRuntimeClient } from "../runtime/runtimeClient";
import { PellwickWindow } from "./PellwickWindow";
import { WorkflowEditingSection } from "./WorkflowEditingSection";

export default function PellwickDock() {
  const { pathname } = useLocation();
  const context = useMemo(() => ({ values: { route: pathname } }), [pathname]);
  const host = usePellwickHost(context, CORVANE_HOST_CONFIG);
  const { workflow } = usePellwickIntegration();
  return (
    <PellwickWindow
      host={host}
      workflowSection={pathname === "/studio" && workflow !== null ? <WorkflowEditingSection workflow={workflow} /> : undefined}
      panel={
        <PellwickPanel
          runtime={pageRuntimeClient()}
          providerId="corvane"
          engineUrl={host.engineHttpUrl ?? "/api/pellwick"}
          conversationKey={CONVERSATION_KEY}
        />
      }
    />
  );
}
