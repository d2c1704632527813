// A provider card's delegated-coding block: whether the provider does the coding, and the
// button that makes it so.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { connectionsKeys, setCloudProvider, type CoderEntry, type LocalCoderView } from "../../../api/connections";
import { messageOf } from "../../../lib/readers";

/** Whether this provider does the delegated coding, and the button that makes it so. */
export function DelegatedCodingBlock({
  kind,
  label,
  entry,
  keyStored,
  view,
  onError,
}: {
  kind: string;
  label: string;
  entry: CoderEntry;
  view: LocalCoderView;
  keyStored: boolean;
  onError: (text: string | null) => void;
}) {
  const queryClient = useQueryClient();
  const isChosen = view.cloudProvider?.provider === kind;
  const model = entry.models[0] || null;
  const choose = useMutation({
    mutationFn: (chosen: string) => setCloudProvider(kind, chosen),
    onMutate: () => onError(null),
    onSuccess: (next) => queryClient.setQueryData(connectionsKeys.localCoder, next),
    onError: (error) => onError(messageOf(error, "Could not choose this provider for delegated coding")),
  });

  if (entry.capable !== true) return <p className="coder coder--unavailable">{entry.reason ?? ""}</p>;
  return (
    <div className="coder">
      {isChosen ? (
        <p className="coder__chosen">Used for delegated coding ({view.cloudProvider?.model ?? "—"})</p>
      ) : (
        <button
          type="button"
          className="button"
          disabled={choose.isPending || model === null}
          onClick={() => model !== null && choose.mutate(model)}
        >
          {choose.isPending ? "Saving…" : "Use for delegated coding"}
        </button>
      )}
      {isChosen && !keyStored && (
        <p className="coder__warning">No API key is stored for {label}, so delegated jobs on it will fail until you add one.</p>
      )}
    </div>
  );
}
