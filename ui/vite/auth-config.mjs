// /auth-config.js is generated at build time so that the page names the same account
// server that the shell compiles into its content-security policy (connect-src).

export const DEFAULT_AUTH_SERVER = "https://account.orvinta.com";

// The URL parser lets characters such as `"` and `;` through in a host name; in the policy
// header they would start a new directive, so only DNS names and IP literals pass.
const PLAIN_HOST = /^(?:[a-z0-9-]+(?:\.[a-z0-9-]+)*|\[[0-9a-f:.]+\])$/;

/**
 * The account server origin from the build environment: unset or blank gives the default;
 * anything else must already be an https origin (scheme, host, optional port) with no path,
 * query, fragment or credentials, written exactly as the browser serialises it, so that the
 * policy's source and the page's value match character for character.
 *
 * @param {string | undefined} raw
 * @returns {string}
 */
export function resolveAuthServer(raw) {
  const value = typeof raw === "string" ? raw.trim() : "";
  if (value === "") return DEFAULT_AUTH_SERVER;
  let parsed;
  try {
    parsed = new URL(value);
  } catch {
    parsed = null;
  }
  if (parsed === null || parsed.protocol !== "https:" || parsed.origin !== value || !PLAIN_HOST.test(parsed.hostname)) {
    throw new Error(
      "CORVANE_AUTH_SERVER must be an https origin without a path, such as " + DEFAULT_AUTH_SERVER + ": got " + JSON.stringify(value),
    );
  }
  return value;
}

/**
 * @param {string} origin an origin accepted by resolveAuthServer
 * @returns {string} the text of /auth-config.js
 */
export function authConfigScript(origin) {
  return "window.CORVANE_AUTH_SERVER = " + JSON.stringify(origin) + ";\n";
}

/**
 * Serves /auth-config.js from the development server and emits it into the build.
 *
 * @param {string} origin
 * @returns {import("vite").Plugin}
 */
export function authConfigPlugin(origin) {
  const source = authConfigScript(origin);
  return {
    name: "corvane-auth-config",
    configureServer(server) {
      server.middlewares.use("/auth-config.js", (_req, res) => {
        res.setHeader("Content-Type", "text/javascript; charset=utf-8");
        res.setHeader("Cache-Control", "no-store");
        res.end(source);
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "auth-config.js", source });
    },
  };
}
