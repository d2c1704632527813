import { useLayoutEffect } from "react";

export const SPLASH_STYLE_ID = "lumvale-splash-css";

// The same rules as the page's own splash style, for pages (the development server, tests)
// where that element is missing.
const SPLASH_CSS = `:root{--lumvale-bg:#ffffff;--lumvale-fg:#0f172a;--lumvale-muted:#64748b;--lumvale-accent:#06b6d4;--lumvale-track:rgba(6,182,212,.14)}
:root.dark{--lumvale-bg:#020617;--lumvale-fg:#f1f5f9;--lumvale-muted:#94a3b8}
html,body{background:var(--lumvale-bg)}
.lumvale-splash{position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:20px;font-family:Inter,system-ui,-apple-system,"Segoe UI",sans-serif;color:var(--lumvale-fg);background:var(--lumvale-bg)}
.lumvale-splash__mark{position:relative;width:72px;height:72px;display:flex;align-items:center;justify-content:center}
.lumvale-splash__ring{position:absolute;inset:0;box-sizing:border-box;border:4px solid var(--lumvale-track);border-top-color:var(--lumvale-accent);border-radius:50%;animation:lumvale-splash-spin 1s linear infinite}
.lumvale-splash__logo{width:36px;height:36px;animation:lumvale-splash-pulse 1.6s ease-in-out infinite}
.lumvale-splash__text{display:flex;flex-direction:column;align-items:center;text-align:center}
.lumvale-splash__name{font-size:18px;font-weight:700;letter-spacing:-.01em}
.lumvale-splash__hint{margin-top:4px;font-size:13px;color:var(--lumvale-muted)}
.lumvale-splash__retry{font:inherit;font-size:13px;padding:8px 20px;border-radius:8px;border:1px solid var(--lumvale-accent);background:transparent;color:var(--lumvale-fg);cursor:pointer}
.lumvale-splash__retry:hover{background:var(--lumvale-track)}
.lumvale-splash__retry:focus-visible{outline:2px solid var(--lumvale-accent);outline-offset:2px}
@keyframes lumvale-splash-spin{to{transform:rotate(360deg)}}
@keyframes lumvale-splash-pulse{0%,100%{opacity:1}50%{opacity:.45}}
@media (prefers-reduced-motion:reduce){.lumvale-splash__ring,.lumvale-splash__logo{animation:none}}`;

function ensureSplashStyle() {
  if (document.getElementById(SPLASH_STYLE_ID) !== null) return;
  const style = document.createElement("style");
  style.id = SPLASH_STYLE_ID;
  style.textContent = SPLASH_CSS;
  document.head.appendChild(style);
}

export interface AppSplashProps {
  hint?: string;
  onRetry?: () => void;
  retryLabel?: string;
}

export function AppSplash({ hint = "Starting up…", onRetry, retryLabel = "Try again" }: AppSplashProps) {
  useLayoutEffect(ensureSplashStyle, []);
  const waiting = onRetry === undefined;
  return (
    <div className="lumvale-splash" role="status" aria-busy={waiting} aria-live="polite">
      <div className="lumvale-splash__mark">
        <div className="lumvale-splash__ring" />
        <img className="lumvale-splash__logo" src="/favicon.png" alt="" width={36} height={36} />
      </div>
      <div className="lumvale-splash__text">
        <div className="lumvale-splash__name">Corvane</div>
        <div className="lumvale-splash__hint">{hint}</div>
      </div>
      {onRetry !== undefined && (
        <button type="button" className="lumvale-splash__retry" onClick={onRetry}>
          {retryLabel}
        </button>
      )}
    </div>
  );
}
