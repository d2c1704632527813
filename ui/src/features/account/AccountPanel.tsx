import { useAccount } from "./AccountProvider";

export function AccountPanel() {
  const { auth, logout } = useAccount();
  return (
    <section className="panel account-panel" aria-labelledby="account-panel-title">
      <h2 id="account-panel-title" className="panel__title">
        Account
      </h2>
      <p className="panel__subtitle">Corvane</p>
      {auth === null ? (
        <p>Not signed in.</p>
      ) : (
        <>
          <dl className="facts">
            <dt>Email</dt>
            <dd>{auth.user?.email ?? ""}</dd>
            <dt>Verified</dt>
            <dd>{auth.emailVerified ? "Verified" : "Not verified"}</dd>
          </dl>
          <button type="button" className="button button--danger" onClick={() => void logout()}>
            SIGN OUT
          </button>
        </>
      )}
    </section>
  );
}
