import { AccountPanel } from "./AccountPanel";

/** /account until the settings screen hosts the panel under its "Account" tab. */
export default function AccountPage() {
  return (
    <div className="page">
      <AccountPanel />
    </div>
  );
}
