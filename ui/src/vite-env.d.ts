/// <reference types="vite/client" />

// Build settings, written in by vite.config.ts (vite/build-settings.mjs).
declare const __CORVANE_DEFAULT_AUTH_SERVER__: string;
declare const __CORVANE_PRIVACY_NOTICE_URL__: string;
declare const __CORVANE_ACCOUNT_TERMS_URL__: string;
