import { useLocation } from "react-router";
import { WorkspaceFrame, type WorkspaceTab } from "../../components/WorkspaceFrame";
import { AccountPanel } from "../account";
import { PreferencesPage } from "./PreferencesPage";

export const SETTINGS_TABS: WorkspaceTab[] = [
  { label: "Preferences", to: "/settings" },
  { label: "Account", to: "/account" },
];

/** /settings and /account; any other path shows Preferences. */
export default function SettingsWorkspace() {
  const { pathname } = useLocation();
  return (
    <WorkspaceFrame title="Settings" tabs={SETTINGS_TABS}>
      {pathname === "/account" ? <AccountPanel /> : <PreferencesPage />}
    </WorkspaceFrame>
  );
}
