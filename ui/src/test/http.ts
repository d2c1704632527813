// An in-test fetch double: routes by "METHOD path", records every request.
export interface RecordedRequest {
  method: string;
  url: string;
  headers: Headers;
  body: unknown;
  init: RequestInit | undefined;
}

/** A fixed answer, or a function of the request it answers. */
export type Answer = { status?: number; json?: unknown; body?: string } | ((request: RecordedRequest) => Promise<Response> | Response);

export function jsonResponse(status: number, json: unknown): Response {
  return new Response(JSON.stringify(json), { status, headers: { "content-type": "application/json" } });
}

export function createFetchDouble(routes: Record<string, Answer | Answer[]>) {
  const requests: RecordedRequest[] = [];
  const remaining = new Map<string, Answer[]>();
  for (const [key, answer] of Object.entries(routes)) remaining.set(key, Array.isArray(answer) ? [...answer] : [answer]);
  const fetchDouble = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const method = (init?.method ?? "GET").toUpperCase();
    const path = url.replace(/^[a-z]+:\/\/[^/]+/, "").split("?")[0] ?? "";
    let body: unknown = undefined;
    if (typeof init?.body === "string") {
      try {
        body = JSON.parse(init.body);
      } catch {
        body = init.body;
      }
    }
    const request: RecordedRequest = { method, url, headers: new Headers(init?.headers), body, init };
    requests.push(request);
    const queue = remaining.get(method + " " + path);
    if (queue === undefined || queue.length === 0) return jsonResponse(404, { error: "no route " + method + " " + path });
    // The last answer of a list repeats.
    const answer = queue.length > 1 ? queue.shift()! : queue[0]!;
    if (typeof answer === "function") return answer(request);
    if (answer.body !== undefined) return new Response(answer.body, { status: answer.status ?? 200 });
    return jsonResponse(answer.status ?? 200, answer.json ?? {});
  };
  return {
    fetch: fetchDouble,
    requests,
    of: (method: string, path: string) =>
      requests.filter((r) => r.method === method && r.url.replace(/^[a-z]+:\/\/[^/]+/, "").split("?")[0] === path),
  };
}

/** A fetch double installed as the window's fetch, for code that calls the global one. */
export function serveOnWindow(routes: Record<string, Answer | Answer[]>) {
  const http = createFetchDouble(routes);
  window.fetch = http.fetch;
  return http;
}
