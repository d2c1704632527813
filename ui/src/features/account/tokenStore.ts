// Where the tokens live. In the desktop application the pair is in the OS credential store and
// the refresh token only in memory besides; in a plain browser both are in local storage.
import { decode } from "../../api/decode";
import { sharedRecord } from "./accountReplies";
import {
  LEGACY_NO_ACCESS_MESSAGE,
  PERSIST_FAILED_MESSAGE,
  TOKEN_KEYS,
  persistFailedMessage,
  type SharedAuthStore,
  type TokenPair,
} from "./accountTypes";

function storageGet(storage: Storage, key: string): string | null {
  try {
    const value = storage.getItem(key);
    return value === "" ? null : value;
  } catch {
    return null;
  }
}

function storageSet(storage: Storage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // Storage that refuses writes leaves the session in memory for this page only.
  }
}

function storageRemove(storage: Storage, key: string): void {
  try {
    storage.removeItem(key);
  } catch {
    // nothing to remove then
  }
}

export function createTokenStore(storage: Storage, shared: SharedAuthStore | null) {
  const desktop = shared !== null;
  let memoryRefresh: string | null = null;

  function accessToken(): string | null {
    return storageGet(storage, TOKEN_KEYS.accessToken);
  }

  function currentRefreshToken(): string | null {
    return desktop ? memoryRefresh : storageGet(storage, TOKEN_KEYS.refreshToken);
  }

  async function storeTokens(pair: TokenPair): Promise<void> {
    if (shared !== null) {
      const content = JSON.stringify({ accessToken: pair.accessToken, refreshToken: pair.refreshToken });
      const written = await shared.write(content).catch((error: unknown) => {
        throw new Error(persistFailedMessage(error instanceof Error ? error.message : String(error)));
      });
      if (!written) throw new Error(PERSIST_FAILED_MESSAGE);
      memoryRefresh = pair.refreshToken;
      storageSet(storage, TOKEN_KEYS.accessToken, pair.accessToken);
      storageRemove(storage, TOKEN_KEYS.refreshToken);
      return;
    }
    storageSet(storage, TOKEN_KEYS.accessToken, pair.accessToken);
    storageSet(storage, TOKEN_KEYS.refreshToken, pair.refreshToken);
  }

  async function clearTokens(): Promise<void> {
    memoryRefresh = null;
    storageRemove(storage, TOKEN_KEYS.accessToken);
    storageRemove(storage, TOKEN_KEYS.refreshToken);
    if (shared !== null) await shared.clear().catch(() => false);
  }

  /** The credential store's pair becomes the page's; a refresh token left in local storage by an older version moves into the store. */
  async function adoptSharedRecord(): Promise<void> {
    if (shared === null) return;
    let parsed: unknown;
    try {
      const text = await shared.read();
      parsed = text === null ? null : JSON.parse(text);
    } catch {
      parsed = null;
    }
    const record = decode(parsed, sharedRecord);
    if (record.ok) {
      storageSet(storage, TOKEN_KEYS.accessToken, record.value.accessToken);
      memoryRefresh = record.value.refreshToken;
      storageRemove(storage, TOKEN_KEYS.refreshToken);
      return;
    }
    const legacy = storageGet(storage, TOKEN_KEYS.refreshToken);
    if (legacy === null) {
      memoryRefresh = null;
      return;
    }
    try {
      const access = storageGet(storage, TOKEN_KEYS.accessToken);
      if (access === null) throw new Error(LEGACY_NO_ACCESS_MESSAGE);
      await storeTokens({ accessToken: access, refreshToken: legacy });
    } catch {
      memoryRefresh = null;
    } finally {
      storageRemove(storage, TOKEN_KEYS.refreshToken);
    }
  }

  return { accessToken, currentRefreshToken, storeTokens, clearTokens, adoptSharedRecord };
}

export type TokenStore = ReturnType<typeof createTokenStore>;
