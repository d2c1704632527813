// A promise the test settles when it wants: a slow reply, released at the moment under test.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/** A reply the test sends when it wants: `answer` goes into a fetch double's routes, `resolve` releases it. */
export function deferredAnswer() {
  const reply = deferred<Response>();
  return { answer: () => reply.promise, resolve: reply.resolve };
}
