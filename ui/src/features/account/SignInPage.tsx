import { useMutation } from "@tanstack/react-query";
import { useReducer, type FormEvent, type MouseEvent } from "react";
import { ACCOUNT_TERMS_URL, PRIVACY_NOTICE_URL } from "../../lib/buildSettings";
import { Alert } from "../../components/Alert";
import { TextField } from "../../components/Field";
import { Tabs } from "../../components/Tabs";
import { isNative, shellOpen } from "../../native/commands";
import { useAccount } from "./AccountProvider";
import { START_SIGN_IN, registrationOf, signInReducer, type SignInMode, type SignInState } from "./signInState";

/** What was thrown, as text: an Error's own message (even an empty one), else the value through String. */
function thrownText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Opens a deployment page: through the shell in the desktop window, else in a new tab. */
function ExternalLink({ href, children }: { href: string; children: string }) {
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isNative()) return;
    event.preventDefault();
    shellOpen(href).catch(() => undefined);
  };
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" onClick={open}>
      {children}
    </a>
  );
}

export function SignInPage() {
  const { loginWithEmail, registerWithEmail, requestPasswordReset, login, linkError } = useAccount();
  const [state, dispatch] = useReducer(signInReducer, START_SIGN_IN);
  const { mode, name, email, password, privacyAccepted, marketingOptIn, error, notice } = state;
  const refuse = (reason: unknown) => dispatch({ type: "refused", error: thrownText(reason) });

  const signIn = useMutation({
    mutationFn: (form: SignInState) =>
      form.mode === "create" ? registerWithEmail(registrationOf(form)) : loginWithEmail(form.email, form.password),
    onError: refuse,
  });
  const resetPassword = useMutation({
    mutationFn: requestPasswordReset,
    onSuccess: () => dispatch({ type: "noticed", notice: "If an account exists for that email, a reset link has been sent." }),
    onError: refuse,
  });

  const busy = signIn.isPending;
  const creating = mode === "create";
  const canSubmit = !busy && email !== "" && password !== "" && (!creating || privacyAccepted);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSubmit) return;
    dispatch({ type: "asking" });
    signIn.mutate(state);
  };

  const forgot = () => {
    dispatch({ type: "asking" });
    if (email === "") dispatch({ type: "refused", error: "Enter your account email first." });
    else resetPassword.mutate(email);
  };

  return (
    <main className="signin">
      <div className="signin__card">
        <img className="signin__logo" src="/favicon.png" alt="" width={56} height={56} />
        <h1 className="signin__title">Corvane</h1>
        <p className="signin__tagline">Orchestrate and monitor AI agent runs</p>

        <Tabs<SignInMode>
          label="Sign-in mode"
          value={mode}
          onChange={(next) => dispatch({ type: "mode", mode: next })}
          options={[
            { value: "create", label: "Create account" },
            { value: "signin", label: "Sign in" },
          ]}
        />

        <form className="signin__form" onSubmit={submit} noValidate>
          {creating && (
            <TextField
              label="Name (optional)"
              value={name}
              autoComplete="name"
              onChange={(e) => dispatch({ type: "field", change: { name: e.target.value } })}
            />
          )}
          <TextField
            label="Email"
            type="email"
            required
            autoComplete="email"
            value={email}
            onChange={(e) => dispatch({ type: "field", change: { email: e.target.value } })}
          />
          <TextField
            label="Password"
            type="password"
            required
            autoComplete={creating ? "new-password" : "current-password"}
            value={password}
            onChange={(e) => dispatch({ type: "field", change: { password: e.target.value } })}
          />

          {creating && (
            <>
              <label className="check">
                <input
                  type="checkbox"
                  checked={privacyAccepted}
                  onChange={(e) => dispatch({ type: "field", change: { privacyAccepted: e.target.checked } })}
                />
                <span>
                  I agree to the <ExternalLink href={PRIVACY_NOTICE_URL}>privacy notice</ExternalLink> and{" "}
                  <ExternalLink href={ACCOUNT_TERMS_URL}>account terms</ExternalLink>. Corvane will collect my account details and product
                  usage data to operate the service.
                </span>
              </label>
              <label className="check">
                <input
                  type="checkbox"
                  checked={marketingOptIn}
                  onChange={(e) => dispatch({ type: "field", change: { marketingOptIn: e.target.checked } })}
                />
                <span>I want product updates, launch news, and upgrade emails. This is optional and I can unsubscribe later.</span>
              </label>
            </>
          )}

          {error !== null && (
            <Alert tone="error">
              {error.split("\n").map((line) => (
                <div key={line}>{line}</div>
              ))}
            </Alert>
          )}
          {notice !== null && <Alert tone="success">{notice}</Alert>}

          <button type="submit" className="button button--primary signin__submit" disabled={!canSubmit}>
            {busy ? "Working…" : creating ? "Create free account" : "Sign in with email"}
          </button>
          {!creating && (
            <button type="button" className="button button--link" onClick={forgot}>
              Forgot password?
            </button>
          )}
        </form>

        <div className="signin__divider">
          <span>or continue with</span>
        </div>
        <div className="signin__providers">
          <button type="button" className="button" onClick={() => login("github")}>
            Continue with GitHub
          </button>
          <button type="button" className="button" onClick={() => login("google")}>
            Continue with Google
          </button>
        </div>
        <p className="signin__hint">
          After clicking a sign-in button, a browser window will open. Complete the login there and the app will update automatically.
        </p>
        {linkError !== null && <Alert tone="error">{linkError}</Alert>}
      </div>
    </main>
  );
}
