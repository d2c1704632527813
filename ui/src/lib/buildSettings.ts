// Deployment settings compiled into the page.
export const DEFAULT_AUTH_SERVER = __CORVANE_DEFAULT_AUTH_SERVER__;
export const PRIVACY_NOTICE_URL = __CORVANE_PRIVACY_NOTICE_URL__;
export const ACCOUNT_TERMS_URL = __CORVANE_ACCOUNT_TERMS_URL__;
