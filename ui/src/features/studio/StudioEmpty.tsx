// What the Studio shows with no workflow open: the guided start when there are none yet, else
// a line asking to choose one.
export function StudioEmpty({
  hasWorkflows,
  busy,
  onPractice,
  onUseProject,
}: {
  hasWorkflows: boolean;
  busy: boolean;
  onPractice: () => void;
  onUseProject: () => void;
}) {
  if (hasWorkflows) return <p className="studio__choose">Choose a workflow above, or create one from the coding template.</p>;
  return (
    <div className="empty-state studio__empty">
      <h2 className="empty-state__title">Start with a guided practice</h2>
      <p className="empty-state__text">Try the resettable coding workflow first, or set up an isolated copy of your own project.</p>
      <div className="studio__empty-actions">
        <button type="button" className="button button--primary" disabled={busy} onClick={onPractice}>
          Start guided practice
        </button>
        <button type="button" className="button" onClick={onUseProject}>
          Use my project
        </button>
      </div>
      <p className="studio__note">No workflows yet. The practice path uses the shipped task → coding agent → result design.</p>
    </div>
  );
}
