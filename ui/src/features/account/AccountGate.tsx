import { QueryClientProvider } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { createQueryClient } from "../../lib/queryClient";
import { UNREACHABLE_MESSAGE } from "./accountClient";
import { useAccount } from "./AccountProvider";
import { AppSplash } from "./AppSplash";
import { ConfirmLinkSignIn } from "./ConfirmLinkSignIn";
import { SignInPage } from "./SignInPage";

/** Until a valid session exists, the window shows the splash or the sign-in page instead of the workbench. */
export function AccountGate({ children }: { children: ReactNode }) {
  const { loading, unreachable, auth, linkOffer, retry } = useAccount();
  if (loading) return <AppSplash hint="Checking your account…" />;
  if (unreachable) return <AppSplash hint={UNREACHABLE_MESSAGE} onRetry={() => void retry()} />;
  // A browser sign-in's callback waits for the user's word in place of the form.
  if (auth !== null && linkOffer === null) return <>{children}</>;
  return <SignInScreen>{linkOffer !== null ? <ConfirmLinkSignIn email={linkOffer.email} /> : <SignInPage />}</SignInScreen>;
}

/** The gate stands before the workbench's query client, so the sign-in page's actions run on a client of their own. */
function SignInScreen({ children }: { children: ReactNode }) {
  const [queryClient] = useState(createQueryClient);
  return <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
}
