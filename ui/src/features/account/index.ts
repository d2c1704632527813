export { AccountGate } from "./AccountGate";
export { AccountPanel } from "./AccountPanel";
export { AccountProvider, useAccount } from "./AccountProvider";
export { AppSplash } from "./AppSplash";
export { TOKEN_KEYS } from "./accountClient";
