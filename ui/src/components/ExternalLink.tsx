import type { ReactNode } from "react";
import { isNative, shellOpen } from "../native/commands";
import { safeHref } from "../lib/links";

/**
 * A peer's address as a link that opens outside the workbench: in the desktop window through
 * the shell's browser opener, in a plain browser in a new tab. Anything but http(s) stays text.
 */
export function ExternalLink({ href, children, className }: { href: unknown; children: ReactNode; className?: string }) {
  const safe = safeHref(href);
  if (safe === null) return <span className={className}>{children}</span>;
  return (
    <a
      className={className}
      href={safe}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(event) => {
        if (!isNative()) return;
        event.preventDefault();
        shellOpen(safe).catch(() => undefined);
      }}
    >
      {children}
    </a>
  );
}
