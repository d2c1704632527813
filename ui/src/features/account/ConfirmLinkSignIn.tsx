import { useMutation } from "@tanstack/react-query";
import { useAccount } from "./AccountProvider";

/** A browser sign-in's callback, shown in place of the sign-in form until the user takes or refuses the account it names. */
export function ConfirmLinkSignIn({ email }: { email: string }) {
  const { confirmLinkSignIn, cancelLinkSignIn } = useAccount();
  const confirm = useMutation({ mutationFn: confirmLinkSignIn });
  return (
    <main className="signin">
      <div className="signin__card">
        <img className="signin__logo" src="/favicon.png" alt="" width={56} height={56} />
        <h1 className="signin__title">Sign in to Corvane as {email}?</h1>
        <div className="signin__providers">
          <button type="button" className="button button--primary" disabled={confirm.isPending} onClick={() => confirm.mutate()}>
            Continue
          </button>
          <button type="button" className="button" disabled={confirm.isPending} onClick={cancelLinkSignIn}>
            Cancel
          </button>
        </div>
      </div>
    </main>
  );
}
