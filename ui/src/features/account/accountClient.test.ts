import { describe, expect, it, vi } from "vitest";
import { createFetchDouble, jsonResponse, type Answer } from "../../test/http";
import {
  PERSIST_FAILED_MESSAGE,
  BROWSER_SIGN_IN_WINDOW_MS,
  TOKEN_KEYS,
  UNREACHABLE_MESSAGE,
  createAccountController,
  linkRefusedMessage,
  pairFromDeepLinks,
  tokenProblem,
  type SharedAuthStore,
} from "./accountClient";

const SERVER = "https://auth.test";
const VALID = { valid: true, user: { id: "u1", email: "ada@example.test" }, emailVerified: true };

/** A credential store in memory; `refuse` makes every write answer false. */
function memoryStore(initial: string | null = null, refuse: boolean | string = false) {
  let stored = initial;
  const writes: string[] = [];
  const store: SharedAuthStore = {
    read: async () => stored,
    write: async (content) => {
      writes.push(content);
      if (typeof refuse === "string") throw new Error(refuse);
      if (refuse) return false;
      stored = content;
      return true;
    },
    clear: async () => {
      const had = stored !== null;
      stored = null;
      return had;
    },
  };
  return { store, writes, get: () => stored, set: (value: string | null) => (stored = value) };
}

function setup(
  routes: Record<string, Answer | Answer[]>,
  options: { desktop?: ReturnType<typeof memoryStore> | null; now?: () => number } = {},
) {
  const http = createFetchDouble(routes);
  const opened: string[] = [];
  const navigated: string[] = [];
  const controller = createAccountController({
    authServer: SERVER,
    fetch: http.fetch,
    storage: window.localStorage,
    shared: options.desktop?.store ?? null,
    openExternal: async (url) => void opened.push(url),
    navigate: (url) => void navigated.push(url),
    returnUrl: () => "http://app.test/studio",
    now: options.now,
  });
  return { controller, http, opened, navigated };
}

const SIGNED_OUT = { auth: null, loading: false, unreachable: false, linkOffer: null, linkError: null };

const storage = () => ({
  access: window.localStorage.getItem(TOKEN_KEYS.accessToken),
  refresh: window.localStorage.getItem(TOKEN_KEYS.refreshToken),
});

describe("finding the valid session", () => {
  it("classifies the validation answer: unreachable keeps the tokens, rejection without a refresh token clears them", async () => {
    const cases: [string, Answer, "unreachable" | "signed-out" | "signed-in"][] = [
      ["503", { status: 503, json: {} }, "unreachable"],
      ["500", { status: 500, json: {} }, "unreachable"],
      ["429", { status: 429, json: {} }, "unreachable"],
      ["408", { status: 408, json: {} }, "unreachable"],
      ["network failure", () => Promise.reject(new TypeError("Failed to fetch")), "unreachable"],
      ["401", { status: 401, json: { error: "expired" } }, "signed-out"],
      ["403", { status: 403, json: {} }, "signed-out"],
      ["404", { status: 404, json: {} }, "signed-out"],
      ["2xx with valid false", { json: { valid: false } }, "signed-out"],
      ["2xx that is not JSON", { body: "<html>" }, "signed-out"],
      ["2xx valid", { json: VALID }, "signed-in"],
    ];
    for (const [name, answer, expected] of cases) {
      window.localStorage.clear();
      window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
      const { controller } = setup({ "GET /auth/validate": answer });
      await controller.start();
      const state = controller.getState();
      expect(state.loading, name).toBe(false);
      expect(state.unreachable, name).toBe(expected === "unreachable");
      expect(state.auth !== null, name).toBe(expected === "signed-in");
      expect(storage().access, name).toBe(expected === "signed-out" ? null : "A1");
    }
  });

  it("asks the server to fail on redirects and sends the token as a bearer header", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    const { controller, http } = setup({ "GET /auth/validate": { json: VALID } });
    await controller.start();
    const [request] = http.of("GET", "/auth/validate");
    expect(request?.url).toBe(SERVER + "/auth/validate");
    expect(request?.headers.get("authorization")).toBe("Bearer A1");
    expect(request?.init?.redirect).toBe("error");
    expect(request?.init?.signal).toBeInstanceOf(AbortSignal);
    expect(controller.getState().auth).toEqual({ user: { id: "u1", email: "ada@example.test" }, emailVerified: true, token: "A1" });
  });

  it("renews a rejected access token with the refresh token, and signs out when the refresh is rejected", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    window.localStorage.setItem(TOKEN_KEYS.refreshToken, "R1");
    const renewed = setup({
      "GET /auth/validate": [{ status: 401, json: {} }, { json: VALID }],
      "POST /auth/refresh": { json: { accessToken: "A2", refreshToken: "R2" } },
    });
    await renewed.controller.start();
    expect(renewed.controller.getState().auth?.token).toBe("A2");
    expect(renewed.http.of("POST", "/auth/refresh")[0]?.body).toEqual({ refreshToken: "R1" });
    expect(storage()).toEqual({ access: "A2", refresh: "R2" });

    for (const [name, answer, unreachable] of [
      ["401", { status: 401, json: {} }, false],
      ["2xx without a new pair", { json: { accessToken: "A3" } }, false],
      ["503", { status: 503, json: {} }, true],
    ] as const) {
      window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
      window.localStorage.setItem(TOKEN_KEYS.refreshToken, "R1");
      const { controller } = setup({ "GET /auth/validate": { status: 401, json: {} }, "POST /auth/refresh": answer });
      await controller.start();
      expect(controller.getState().auth, name).toBeNull();
      expect(controller.getState().unreachable, name).toBe(unreachable);
      expect(storage(), name).toEqual(unreachable ? { access: "A1", refresh: "R1" } : { access: null, refresh: null });
    }
  });

  it("runs one check at a time, so a rotated refresh token is spent once", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    const desktop = memoryStore(JSON.stringify({ accessToken: "A1", refreshToken: "R1" }));
    const { controller, http } = setup(
      {
        "GET /auth/validate": [{ status: 401, json: {} }, { json: VALID }],
        "POST /auth/refresh": [{ json: { accessToken: "A2", refreshToken: "R2" } }, { status: 401, json: {} }],
      },
      { desktop },
    );
    const first = controller.start();
    const results = await Promise.all([controller.getValidAuth(), controller.getValidAuth(), controller.retry()]);
    await first;
    expect(http.of("POST", "/auth/refresh")).toHaveLength(1);
    expect(results[0]?.token).toBe("A2");
    expect(controller.getState().auth?.token).toBe("A2");
  });
});

describe("the desktop's token homes", () => {
  it("takes the shared record: the access token into browser storage, the refresh token only into memory", async () => {
    window.localStorage.setItem(TOKEN_KEYS.refreshToken, "stale");
    const desktop = memoryStore(JSON.stringify({ accessToken: "A1", refreshToken: "R1" }));
    const { controller, http } = setup(
      {
        "GET /auth/validate": [{ status: 401, json: {} }, { json: VALID }],
        "POST /auth/refresh": { json: { accessToken: "A2", refreshToken: "R2" } },
      },
      { desktop },
    );
    await controller.start();
    expect(http.of("POST", "/auth/refresh")[0]?.body).toEqual({ refreshToken: "R1" });
    expect(storage()).toEqual({ access: "A2", refresh: null });
    expect(JSON.parse(desktop.get()!)).toEqual({ accessToken: "A2", refreshToken: "R2" });
  });

  it("moves a legacy browser refresh token into the credential store, or drops it when there is no access token", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    window.localStorage.setItem(TOKEN_KEYS.refreshToken, "R1");
    const moved = memoryStore();
    const first = setup({ "GET /auth/validate": { json: VALID } }, { desktop: moved });
    await first.controller.start();
    expect(JSON.parse(moved.get()!)).toEqual({ accessToken: "A1", refreshToken: "R1" });
    expect(storage()).toEqual({ access: "A1", refresh: null });

    window.localStorage.clear();
    window.localStorage.setItem(TOKEN_KEYS.refreshToken, "R1");
    const dropped = memoryStore();
    const second = setup({}, { desktop: dropped });
    await second.controller.start();
    expect(dropped.writes).toEqual([]);
    expect(storage()).toEqual({ access: null, refresh: null });
    expect(second.controller.getState()).toEqual(SIGNED_OUT);
  });

  it("keeps no refresh token once another application removed the shared record", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    const desktop = memoryStore(JSON.stringify({ accessToken: "A1", refreshToken: "R1" }));
    const { controller, http } = setup(
      { "GET /auth/validate": [{ json: VALID }, { json: VALID }, { status: 401, json: {} }] },
      { desktop },
    );
    await controller.start();
    desktop.set(null);
    await controller.periodicCheck();
    expect(controller.getState().auth?.token).toBe("A1");
    await controller.periodicCheck();
    expect(controller.getState().auth).toBeNull();
    expect(http.of("POST", "/auth/refresh")).toHaveLength(0);
    expect(storage().access).toBeNull();
  });

  it("fails a sign-in whose credential-store write is refused, writing nothing to browser storage", async () => {
    const desktop = memoryStore(null, true);
    const { controller } = setup({ "POST /auth/login": { json: { accessToken: "A1", refreshToken: "R1" } } }, { desktop });
    await controller.start();
    await expect(controller.loginWithEmail("ada@example.test", "pw")).rejects.toThrow(PERSIST_FAILED_MESSAGE);
    expect(storage()).toEqual({ access: null, refresh: null });
    expect(controller.getState().auth).toBeNull();
  });

  it("puts the store's own reason and what to do on a second line under the refusal", async () => {
    const desktop = memoryStore(
      null,
      "could not store the shared session in the credential store: Cannot create an item in a locked collection",
    );
    const { controller } = setup({ "POST /auth/login": { json: { accessToken: "A1", refreshToken: "R1" } } }, { desktop });
    await controller.start();
    const failure = await controller.loginWithEmail("ada@example.test", "pw").catch((error: Error) => error);
    expect(String((failure as Error).message).split("\n")).toEqual([
      PERSIST_FAILED_MESSAGE,
      "could not store the shared session in the credential store: Cannot create an item in a locked collection. " +
        "Unlock your desktop's keyring (or start a Secret Service), then sign in again.",
    ]);
    expect(storage()).toEqual({ access: null, refresh: null });
  });
});

describe("sign-in, sign-up, reset and sign-out", () => {
  it("signs in by e-mail and stores the pair", async () => {
    const { controller, http } = setup({
      "POST /auth/login": { json: { accessToken: "A1", refreshToken: "R1" } },
      "GET /auth/validate": { json: VALID },
    });
    await controller.start();
    await controller.loginWithEmail("ada@example.test", "secret");
    expect(http.of("POST", "/auth/login")[0]?.body).toEqual({ email: "ada@example.test", password: "secret", product: "corvane" });
    expect(http.of("POST", "/auth/login")[0]?.headers.get("content-type")).toBe("application/json");
    expect(controller.getState()).toMatchObject({ loading: false, unreachable: false, auth: { token: "A1" } });
    expect(storage()).toEqual({ access: "A1", refresh: "R1" });
  });

  it("fails with the server's error, else the operation's text, else the parser's message", async () => {
    const cases: [string, Answer, RegExp][] = [
      ["error text", { status: 401, json: { error: "Wrong password" } }, /^Wrong password$/],
      ["no error text", { status: 400, json: {} }, /^Login failed$/],
      ["non-JSON failure", { status: 502, body: "Bad gateway" }, /^Login failed$/],
      ["non-JSON success", { body: "<html>" }, /JSON/],
      ["redirect refused", () => Promise.reject(new TypeError("Load failed")), /^Load failed$/],
    ];
    for (const [name, answer, message] of cases) {
      const { controller } = setup({ "POST /auth/login": answer });
      await controller.start();
      await expect(controller.loginWithEmail("a@b.test", "pw"), name).rejects.toThrow(message);
      expect(controller.getState().auth, name).toBeNull();
    }
    const reset = setup({ "POST /auth/forgot-password": { status: 500, json: {} } });
    await expect(reset.controller.requestPasswordReset("a@b.test")).rejects.toThrow(/^Password reset request failed$/);
    const register = setup({ "POST /auth/register": { status: 409, json: {} } });
    await expect(
      register.controller.registerWithEmail({ email: "a@b.test", password: "pw", privacyAccepted: true, marketingOptIn: false }),
    ).rejects.toThrow(/^Registration failed$/);
  });

  it("registers without a display name when none was given", async () => {
    const { controller, http } = setup({
      "POST /auth/register": { json: { accessToken: "A1", refreshToken: "R1" } },
      "GET /auth/validate": { json: VALID },
    });
    await controller.start();
    await controller.registerWithEmail({ email: "a@b.test", password: "pw", privacyAccepted: true, marketingOptIn: true });
    expect(http.of("POST", "/auth/register")[0]?.body).toEqual({
      email: "a@b.test",
      password: "pw",
      privacyAccepted: true,
      marketingOptIn: true,
      product: "corvane",
    });
  });

  it("signs out: logs the refresh token out, then clears every home", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    const desktop = memoryStore(JSON.stringify({ accessToken: "A1", refreshToken: "R1" }));
    const { controller, http } = setup(
      { "GET /auth/validate": { json: VALID }, "POST /auth/logout": () => Promise.reject(new TypeError("offline")) },
      { desktop },
    );
    await controller.start();
    await controller.logout();
    expect(http.of("POST", "/auth/logout")[0]?.body).toEqual({ refreshToken: "R1" });
    expect(desktop.get()).toBeNull();
    expect(storage()).toEqual({ access: null, refresh: null });
    expect(controller.getState().auth).toBeNull();
  });

  it("opens the browser sign-in in the default browser on the desktop, and navigates with a return address elsewhere", () => {
    const desktop = setup({}, { desktop: memoryStore() });
    desktop.controller.login("github");
    expect(desktop.opened).toEqual([SERVER + "/auth/github?product=corvane"]);
    const browser = setup({});
    browser.controller.login("google");
    expect(browser.navigated).toEqual([SERVER + "/auth/google?product=corvane&returnUrl=" + encodeURIComponent("http://app.test/studio")]);
  });
});

describe("periodic checks", () => {
  it("never show the unreachable splash, and replace the session only when it changed", async () => {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    const { controller } = setup({
      "GET /auth/validate": [{ json: VALID }, { status: 503, json: {} }, { json: VALID }, { json: { ...VALID, user: { id: "u2" } } }],
    });
    await controller.start();
    const first = controller.getState().auth;
    await controller.periodicCheck();
    expect(controller.getState()).toMatchObject({ unreachable: false, auth: first });
    await controller.periodicCheck();
    expect(controller.getState().auth).toBe(first);
    await controller.periodicCheck();
    expect(controller.getState().auth?.user?.id).toBe("u2");
  });
});

describe("deep links", () => {
  it("takes the first corvane://auth callback link that carries both tokens", () => {
    const cases: [string[], { accessToken: string; refreshToken: string } | null][] = [
      [["corvane://auth/callback?token=A&refresh=R"], { accessToken: "A", refreshToken: "R" }],
      [["corvane://auth?token=A&refresh=R"], { accessToken: "A", refreshToken: "R" }],
      [["corvane://auth/?token=A&refresh=R"], { accessToken: "A", refreshToken: "R" }],
      [["corvane://other/callback?token=A&refresh=R"], null],
      [["corvane://auth/elsewhere?token=A&refresh=R"], null],
      [["corvane://auth/callback?token=A"], null],
      [["corvane://auth/callback?refresh=R"], null],
      [["https://auth/callback?token=A&refresh=R"], null],
      [["not a link", "corvane://auth/callback?token=A"], null],
      [["corvane://x?token=B&refresh=S", "corvane://auth/callback?token=A&refresh=R"], { accessToken: "A", refreshToken: "R" }],
      [[], null],
    ];
    for (const [links, expected] of cases) expect(pairFromDeepLinks(links), links.join(" ")).toEqual(expected);
  });

  it("refuses tokens that no HTTP header can carry", () => {
    const cases: [string, string | null][] = [
      ["at-1f0c", null],
      ["a.b-c_d~e+f/g=", null],
      ["x".repeat(8192), null],
      ["x".repeat(8193), "it is longer than 8 KiB"],
      ["", "it is empty"],
      [" \t ", "it is empty"],
      ["\u0000", "it holds a control character"],
      ["tok\r\nX-Injected: 1", "it holds a control character"],
      ["tok\u007f", "it holds a control character"],
      ["tök", "it holds a character that is not ASCII"],
      ["tok\ud800", "it holds a character that is not ASCII"],
    ];
    for (const [token, expected] of cases) expect(tokenProblem(token), JSON.stringify(token)).toBe(expected);
  });
});

describe("a browser sign-in's callback link", () => {
  const LINK = "corvane://auth/callback?token=A2&refresh=R2";
  const SIGNED_IN = JSON.stringify({ accessToken: "A1", refreshToken: "R1" });

  /** A desktop page signed in as A1/R1 whose server takes A1 and A2 alike. */
  async function signedInDesktop(options: { link?: Answer; now?: () => number } = {}) {
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "A1");
    const desktop = memoryStore(SIGNED_IN);
    const { controller, http, opened } = setup(
      { "GET /auth/validate": options.link === undefined ? { json: VALID } : [{ json: VALID }, options.link] },
      { desktop, now: options.now },
    );
    await controller.start();
    expect(controller.getState().auth?.token).toBe("A1");
    return { controller, http, opened, desktop };
  }

  it("is ignored when no browser sign-in of this page is waiting for it", async () => {
    const { controller, http, desktop } = await signedInDesktop();
    await controller.takeDeepLinks([LINK]);
    expect(http.requests).toHaveLength(1);
    expect(desktop.writes).toEqual([]);
    expect(controller.getState().auth?.token).toBe("A1");
  });

  it(`is offered once after "Continue with …", within ten minutes, and stored only when confirmed`, async () => {
    let clock = 1_000;
    const { controller, http, opened, desktop } = await signedInDesktop({ now: () => clock });
    controller.login("github");
    expect(opened).toEqual([SERVER + "/auth/github?product=corvane"]);
    // Links that are no callback (a second launch's "--minimized") leave the wait as it is.
    await controller.takeDeepLinks(["--minimized"]);
    clock += BROWSER_SIGN_IN_WINDOW_MS;
    await controller.takeDeepLinks([LINK]);
    expect(http.of("GET", "/auth/validate").at(-1)?.headers.get("authorization")).toBe("Bearer A2");
    expect(controller.getState()).toMatchObject({ auth: { token: "A1" }, linkOffer: { email: "ada@example.test" }, linkError: null });
    expect(desktop.writes).toEqual([]);
    expect(storage().access).toBe("A1");

    // A second link while the first is offered cannot swap the account under the user's eyes.
    await controller.takeDeepLinks(["corvane://auth/callback?token=A3&refresh=R3"]);
    expect(http.requests).toHaveLength(2);
    await controller.confirmLinkSignIn();
    expect(controller.getState()).toMatchObject({ auth: { token: "A2" }, linkOffer: null });
    expect(desktop.get()).toBe(JSON.stringify({ accessToken: "A2", refreshToken: "R2" }));
    expect(storage().access).toBe("A2");

    await controller.takeDeepLinks(["corvane://auth/callback?token=A3&refresh=R3"]);
    expect(controller.getState()).toMatchObject({ auth: { token: "A2" }, linkOffer: null });
    expect(http.requests).toHaveLength(2);

    controller.login("google");
    clock += BROWSER_SIGN_IN_WINDOW_MS + 1;
    await controller.takeDeepLinks(["corvane://auth/callback?token=A3&refresh=R3"]);
    expect(http.requests).toHaveLength(2);
    expect(controller.getState()).toMatchObject({ auth: { token: "A2" }, linkOffer: null });
  });

  it("with tokens no header can carry is refused before anything is asked or stored, and the wait goes on", async () => {
    const cases: [string, string][] = [
      ["corvane://auth/callback?token=%00&refresh=x", "its token cannot be used (it holds a control character)"],
      ["corvane://auth/callback?token=A2&refresh=%0D%0A", "its refresh token cannot be used (it is empty)"],
      ["corvane://auth/callback?token=%C3%A9&refresh=R2", "its token cannot be used (it holds a character that is not ASCII)"],
      ["corvane://auth/callback?token=%20&refresh=R2", "its token cannot be used (it is empty)"],
      [`corvane://auth/callback?token=${"a".repeat(8193)}&refresh=R2`, "its token cannot be used (it is longer than 8 KiB)"],
    ];
    for (const [link, reason] of cases) {
      const { controller, http, desktop } = await signedInDesktop();
      controller.login("github");
      await controller.takeDeepLinks([link]);
      expect(http.requests, link).toHaveLength(1);
      expect(desktop.writes, link).toEqual([]);
      expect(storage().access, link).toBe("A1");
      expect(controller.getState(), link).toMatchObject({
        loading: false,
        unreachable: false,
        auth: { token: "A1" },
        linkOffer: null,
        linkError: linkRefusedMessage(reason),
      });
    }
  });

  it("whose pair the server refuses, cannot judge or names no address for, leaves all as it was and the wait open", async () => {
    const cases: [string, Answer, string][] = [
      ["401", { status: 401, json: { valid: false } }, "the account server does not accept it"],
      ["valid false", { json: { valid: false } }, "the account server does not accept it"],
      ["503", { status: 503, json: {} }, "the account server could not be reached to check it"],
      ["no address", { json: { valid: true, user: { id: "u9" } } }, "the account server named no e-mail address for it"],
    ];
    for (const [name, answer, reason] of cases) {
      const { controller, desktop } = await signedInDesktop({ link: answer });
      const before = controller.getState();
      controller.login("github");
      await controller.takeDeepLinks([LINK]);
      expect(controller.getState(), name).toEqual({ ...before, linkError: linkRefusedMessage(reason) });
      expect(desktop.get(), name).toBe(SIGNED_IN);
      expect(desktop.writes, name).toEqual([]);
      expect(storage().access, name).toBe("A1");
    }
  });

  it("refused first does not hide the genuine one after it", async () => {
    window.localStorage.clear();
    const desktop = memoryStore();
    const { controller } = setup({ "GET /auth/validate": [{ status: 401, json: {} }, { json: VALID }] }, { desktop });
    await controller.start();
    controller.login("github");
    await controller.takeDeepLinks(["corvane://auth/callback?token=JUNK&refresh=JUNK"]);
    expect(controller.getState()).toEqual({ ...SIGNED_OUT, linkError: linkRefusedMessage("the account server does not accept it") });
    await controller.takeDeepLinks([LINK]);
    expect(controller.getState()).toEqual({ ...SIGNED_OUT, linkOffer: { email: "ada@example.test" } });
    expect(desktop.writes).toEqual([]);
    expect(storage()).toEqual({ access: null, refresh: null });
  });

  it("ends its wait on Cancel, another sign-in or a sign-out: a later link is not even asked about", async () => {
    const enders: [string, (controller: ReturnType<typeof setup>["controller"]) => Promise<void>][] = [
      [
        "Cancel",
        async (controller) => {
          await controller.takeDeepLinks([LINK]);
          expect(controller.getState().linkOffer).toEqual({ email: "ada@example.test" });
          controller.cancelLinkSignIn();
        },
      ],
      ["an e-mail sign-in", (controller) => controller.loginWithEmail("ada@example.test", "pw")],
      ["a sign-out", (controller) => controller.logout()],
    ];
    for (const [name, end] of enders) {
      window.localStorage.clear();
      const desktop = memoryStore();
      const { controller, http } = setup(
        { "GET /auth/validate": { json: VALID }, "POST /auth/login": { json: { accessToken: "A1", refreshToken: "R1" } } },
        { desktop },
      );
      await controller.start();
      controller.login("github");
      await end(controller);
      const writes = [...desktop.writes];
      const asked = http.requests.length;
      await controller.takeDeepLinks(["corvane://auth/callback?token=A9&refresh=R9"]);
      expect(http.requests.length, name).toBe(asked);
      expect(desktop.writes, name).toEqual(writes);
      expect(controller.getState().linkOffer, name).toBeNull();
      expect(
        desktop.writes.some((content) => content.includes("A2") || content.includes("A9")),
        name,
      ).toBe(false);
    }
  });

  it("offered while an e-mail sign-in completes is withdrawn by it", async () => {
    window.localStorage.clear();
    let answerLink: (response: Response) => void = () => {};
    const { controller, http } = setup(
      {
        "GET /auth/validate": [() => new Promise<Response>((resolve) => (answerLink = resolve)), { json: VALID }],
        "POST /auth/login": { json: { accessToken: "A1", refreshToken: "R1" } },
      },
      { desktop: memoryStore() },
    );
    await controller.start();
    controller.login("github");
    const link = controller.takeDeepLinks([LINK]);
    // The form's check runs after the link's in the one queue: answer the link once the form is waiting.
    const form = controller.loginWithEmail("ada@example.test", "pw");
    await vi.waitFor(() => expect(http.of("POST", "/auth/login")).toHaveLength(1));
    answerLink(jsonResponse(200, VALID));
    await Promise.all([link, form]);
    expect(controller.getState()).toMatchObject({ auth: { token: "A1" }, linkOffer: null });
  });

  it("that the credential store refuses on Continue returns to the form with the reason and nothing stored", async () => {
    window.localStorage.clear();
    const { controller } = setup({ "GET /auth/validate": { json: VALID } }, { desktop: memoryStore(null, true) });
    await controller.start();
    controller.login("github");
    await controller.takeDeepLinks([LINK]);
    await controller.confirmLinkSignIn();
    expect(controller.getState()).toEqual({ ...SIGNED_OUT, linkError: PERSIST_FAILED_MESSAGE });
    expect(storage().access).toBeNull();
  });

  it("is checked after a check already running, so it is not lost to that check", async () => {
    let release: (response: Response) => void = () => {};
    window.localStorage.setItem(TOKEN_KEYS.accessToken, "OLD");
    const { controller, http } = setup(
      { "GET /auth/validate": [() => new Promise<Response>((resolve) => (release = resolve)), { json: VALID }] },
      { desktop: memoryStore() },
    );
    const start = controller.start();
    controller.login("github");
    const link = controller.takeDeepLinks(["corvane://auth/callback?token=NEW&refresh=R"]);
    await vi.waitFor(() => expect(http.requests).toHaveLength(1));
    // The older check's rejection clears the old token, not the pair that arrived meanwhile.
    release(jsonResponse(401, {}));
    await Promise.all([start, link]);
    await controller.confirmLinkSignIn();
    expect(controller.getState().auth?.token).toBe("NEW");
  });
});

describe("a stored token no header can carry", () => {
  it("signs the user out to the sign-in form instead of blaming the connection", async () => {
    for (const stored of ["\u0000", "tök", "a\nb"]) {
      window.localStorage.clear();
      const desktop = memoryStore(JSON.stringify({ accessToken: stored, refreshToken: "R1" }));
      const { controller, http } = setup({ "GET /auth/validate": { json: VALID } }, { desktop });
      await controller.start();
      expect(controller.getState(), JSON.stringify(stored)).toEqual(SIGNED_OUT);
      expect(http.requests, JSON.stringify(stored)).toEqual([]);
      expect(desktop.get(), JSON.stringify(stored)).toBeNull();
      expect(storage(), JSON.stringify(stored)).toEqual({ access: null, refresh: null });
    }
  });
});

it("the unreachable text is the one the splash shows", () => {
  expect(UNREACHABLE_MESSAGE).toBe("Can't reach the account server. Check your connection and try again.");
});
