import type { ComponentType } from "react";
import { useLocation } from "react-router";
import { WorkspaceFrame, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { AssignmentsPanel } from "./AssignmentsPanel";
import { ManagedRolesPanel } from "./ManagedRolesPanel";
import { RunProfilesPanel } from "./RunProfilesPanel";
import { SamplingPanel } from "./SamplingPanel";
import { ToolsPanel } from "./ToolsPanel";
import { TransferPanel } from "./TransferPanel";
import "./profiles.css";

export const PROFILES_TABS: WorkspaceTab[] = [
  { label: "Run profiles", to: "/profiles" },
  { label: "Sampling", to: "/profiles/sampling" },
  { label: "Tools", to: "/profiles/tools" },
  { label: "Assignments", to: "/profiles/assignments" },
  { label: "Import / export", to: "/profiles/transfer" },
  { label: "Managed roles", to: "/profiles/managed-roles" },
];

const PANELS: Record<string, ComponentType> = {
  "/profiles/sampling": SamplingPanel,
  "/profiles/tools": ToolsPanel,
  "/profiles/assignments": AssignmentsPanel,
  "/profiles/transfer": TransferPanel,
  "/profiles/managed-roles": ManagedRolesPanel,
};

export default function ProfilesWorkspace() {
  const { pathname } = useLocation();
  const Panel = PANELS[pathname] ?? RunProfilesPanel;
  return (
    <WorkspaceFrame title="Profiles" tabs={PROFILES_TABS}>
      <Panel />
    </WorkspaceFrame>
  );
}
