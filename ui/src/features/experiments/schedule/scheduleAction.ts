// How a section of the schedule asks for an action: the request to run and the message shown
// once it is done; the page runs it, shows the message or the error, and reloads.
export type RunAction = (run: () => Promise<unknown>, done: string) => void;
