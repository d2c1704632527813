// What the inspector is given by the page.
import type { CatalogModel, ToolProfile } from "../../../api/workflows";
import type { EditOutcome } from "../model/editor";
import type { EditCommand, WorkflowGraph } from "../model/types";
import type { Selection, ViewMode } from "../studioTypes";

export interface NodeInspectorProps {
  graph: WorkflowGraph;
  selection: Selection;
  mode: ViewMode;
  models: CatalogModel[];
  hardwareTier: string;
  /** null when the profiles could not be read: the choice is then hidden. */
  toolProfiles: ToolProfile[] | null;
  onCommand: (command: EditCommand) => Promise<EditOutcome>;
  onDuplicate: (nodeId: string) => void;
  onPutInGroup: (nodeId: string) => void;
  onTakeOut: (nodeId: string) => void;
  onDelete: () => void;
}
