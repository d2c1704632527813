// What the stand-ins wrote to their shared journal (one JSON record a line), read back by tests.
import { existsSync, readFileSync } from 'node:fs';

// The journal's entries of one service and one event; every service or event when not given.
export function journalEntries(journal, { service, event } = {}) {
  if (!existsSync(journal)) return [];
  // A stand-in may be writing its next line as the file is read: only whole lines count.
  const lines = readFileSync(journal, 'utf8').split('\n').slice(0, -1);
  return lines.filter(Boolean).map((line) => JSON.parse(line))
    .filter((entry) => (!service || entry.service === service) && (!event || entry.event === event));
}

// The requests one stand-in (every stand-in when service is null) answered, CORS preflights
// left out; narrowed to one method and a path pattern when given.
export function standinRequests(journal, service, { method, path } = {}) {
  return journalEntries(journal, { service: service ?? undefined, event: 'request' })
    .filter((entry) => !entry.preflight && (!method || entry.method === method) && (!path || path.test(entry.path)));
}
