// The Studio's start: the workflow list, the model catalogue and the admission state read
// together, then the first workflow opened; the tool profiles on their own. A failed list is
// a lost connection the page offers to retry; a failed catalogue or admission shows nothing.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  NO_CATALOG,
  fetchAdmission,
  fetchModelCatalog,
  fetchToolProfiles,
  listWorkflows,
  studioFailureText,
  type Admission,
  type ModelCatalog,
  type ToolProfile,
} from "../../api/workflows";
import type { WorkflowListEntry } from "../../api/workflowTypes";
import type { WorkflowEditor } from "./model/editor";

export type Connection = "connecting" | "connected" | "disconnected";

export function useStudioConnection(editor: WorkflowEditor, openWorkflow: (id: string) => Promise<boolean>) {
  const [connection, setConnection] = useState<Connection>("connecting");
  const [workflows, setWorkflows] = useState<WorkflowListEntry[]>([]);
  const [catalog, setCatalog] = useState<ModelCatalog>(NO_CATALOG);
  const [admission, setAdmission] = useState<Admission | null>(null);
  const [toolProfiles, setToolProfiles] = useState<ToolProfile[] | null>(null);
  const mounted = useRef(true);
  const startRun = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const start = useCallback(async () => {
    const run = ++startRun.current;
    setConnection("connecting");
    editor.setError("");
    const [list, catalogue, admitted] = await Promise.all([
      listWorkflows().then(
        (entries) => ({ ok: true as const, entries }),
        (error: unknown) => ({ ok: false as const, error }),
      ),
      fetchModelCatalog().catch(() => NO_CATALOG),
      fetchAdmission().catch(() => null),
    ]);
    if (!mounted.current || run !== startRun.current) return;
    setCatalog(catalogue);
    setAdmission(admitted);
    if (!list.ok) {
      setConnection("disconnected");
      editor.setError(studioFailureText(list.error, "Could not load Studio"));
      return;
    }
    setWorkflows(list.entries);
    const first = list.entries[0];
    if (first !== undefined) await openWorkflow(first.id);
    if (mounted.current && run === startRun.current) setConnection("connected");
  }, [editor, openWorkflow]);

  useEffect(() => {
    void start();
    fetchToolProfiles()
      .then((profiles) => mounted.current && setToolProfiles(profiles))
      .catch(() => undefined);
  }, [start]);

  /** Reloads the list; on failure the new entry is kept in the old one so it stays choosable. */
  const reloadList = useCallback(
    async (added?: WorkflowListEntry): Promise<boolean> => {
      try {
        const entries = await listWorkflows();
        if (mounted.current) setWorkflows(entries);
        return true;
      } catch {
        if (mounted.current && added !== undefined) setWorkflows((old) => (old.some((w) => w.id === added.id) ? old : [...old, added]));
        editor.setError("Could not list workflows");
        return false;
      }
    },
    [editor],
  );

  return { connection, workflows, catalog, admission, toolProfiles, start, reloadList };
}
