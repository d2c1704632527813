// The link to a job's live REZ chat, shown by the queue and the drafts.
import { portLabel } from "./jobRules";

export function WatchRez({ chatUrl, session }: { chatUrl: string | null | undefined; session: string | undefined }) {
  if (chatUrl == null || !session) return null;
  return (
    <a className="button button--ghost" href={chatUrl} target="_blank" rel="noopener noreferrer">
      Watch REZ {portLabel(chatUrl)}
    </a>
  );
}
