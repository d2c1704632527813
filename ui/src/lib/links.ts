// A URL from a peer becomes a link only through these checks.

function parsed(url: unknown): URL | null {
  if (typeof url !== "string" || url.trim() === "") return null;
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

/** The address when it is http or https, else null. */
export function safeHref(url: unknown): string | null {
  const address = parsed(url);
  return address !== null && (address.protocol === "http:" || address.protocol === "https:") ? address.href : null;
}

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

/** The address when it is an http(s) page on this machine, else null. */
export function loopbackHref(url: unknown): string | null {
  const href = safeHref(url);
  if (href === null) return null;
  const host = new URL(href).hostname;
  return LOOPBACK_HOSTS.has(host) || /^127(?:\.\d{1,3}){3}$/.test(host) ? href : null;
}

const CHAT_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

/** The local chat UI's rule: http(s), no user name or password, and one of the three loopback names. */
export function isLocalChatUrl(url: unknown): url is string {
  if (typeof url !== "string") return false;
  let address: URL;
  try {
    address = new URL(url);
  } catch {
    return false;
  }
  if (address.protocol !== "http:" && address.protocol !== "https:") return false;
  if (address.username !== "" || address.password !== "") return false;
  return CHAT_HOSTS.has(address.hostname);
}
