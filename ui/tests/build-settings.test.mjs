import assert from "node:assert/strict";
import { test } from "node:test";
import { DEFAULT_ACCOUNT_TERMS_URL, DEFAULT_PRIVACY_NOTICE_URL, buildSettingsDefines } from "../vite/build-settings.mjs";

test("the page's deployment addresses come from the build environment, https only", () => {
  assert.deepEqual(buildSettingsDefines({}), {
    __CORVANE_DEFAULT_AUTH_SERVER__: JSON.stringify("https://account.orvinta.com"),
    __CORVANE_PRIVACY_NOTICE_URL__: JSON.stringify(DEFAULT_PRIVACY_NOTICE_URL),
    __CORVANE_ACCOUNT_TERMS_URL__: JSON.stringify(DEFAULT_ACCOUNT_TERMS_URL),
  });
  const given = buildSettingsDefines({
    CORVANE_AUTH_SERVER: "https://auth.example.test",
    CORVANE_PRIVACY_NOTICE_URL: " https://example.test/privacy ",
    CORVANE_ACCOUNT_TERMS_URL: "https://example.test/terms?v=2",
  });
  assert.equal(given.__CORVANE_DEFAULT_AUTH_SERVER__, '"https://auth.example.test"');
  assert.equal(given.__CORVANE_PRIVACY_NOTICE_URL__, '"https://example.test/privacy"');
  assert.equal(given.__CORVANE_ACCOUNT_TERMS_URL__, '"https://example.test/terms?v=2"');
  for (const bad of ["http://example.test/privacy", "javascript:alert(1)", "privacy.html", "https://u:p@example.test/"]) {
    assert.throws(
      () => buildSettingsDefines({ CORVANE_PRIVACY_NOTICE_URL: bad }),
      /CORVANE_PRIVACY_NOTICE_URL must be an https address/,
      bad,
    );
  }
});
