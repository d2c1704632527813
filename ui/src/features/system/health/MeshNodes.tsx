import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { deleteMeshNode, fetchStartGuide, saveMeshNode, type HealthSnapshot, type MeshNode, type MeshNodeSave } from "../../../api/system";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { JsonView } from "../../../components/JsonView";
import { messageOf } from "../../../lib/readers";
import { CapabilityBlock } from "../CapabilityBlock";
import { formatMegabytes, hintsCpuAndRam, nodeForm, nodeFromForm, registrationState, type NodeForm } from "../systemRules";
import { Dot } from "./Dot";
import { NodeProfileForm } from "./NodeProfileForm";

type Props = { snapshot: HealthSnapshot; onError: (text: string | null) => void; refresh: () => Promise<void> };

export function MeshNodes({ snapshot, onError, refresh }: Props) {
  const [form, setForm] = useState<NodeForm>(() => nodeForm(null));
  const [deleting, setDeleting] = useState<string | null>(null);
  const [guide, setGuide] = useState<{ id: string; value: unknown } | null>(null);
  const nodes = snapshot.nodes ?? [];
  const set = <K extends keyof NodeForm>(key: K, value: NodeForm[K]) => setForm((old) => ({ ...old, [key]: value }));

  const save = useMutation({
    mutationFn: async (node: MeshNodeSave) => {
      const stored = await saveMeshNode(node);
      await refresh();
      return stored;
    },
    onMutate: () => onError(null),
    onSuccess: (stored) => setForm(nodeForm(stored)),
    onError: (failure) => onError(messageOf(failure, "Failed to save node")),
  });
  const remove = useMutation({
    mutationFn: async (id: string) => {
      await deleteMeshNode(id);
      await refresh();
    },
    onMutate: () => {
      setDeleting(null);
      onError(null);
    },
    onSuccess: () => setForm(nodeForm(null)),
    onError: (failure) => onError(messageOf(failure, "Failed to delete node")),
  });
  const showGuide = useMutation({
    mutationFn: fetchStartGuide,
    onMutate: () => onError(null),
    onSuccess: (value, id) => setGuide({ id, value }),
    onError: (failure) => onError(messageOf(failure, "Failed to load start guide")),
  });

  function submit() {
    onError(null);
    let node;
    try {
      node = nodeFromForm(form);
    } catch (failure) {
      onError(messageOf(failure, "Failed to save node"));
      return;
    }
    save.mutate(node);
  }

  return (
    <div className="system__section">
      <div className="system__head">
        <h2>Worker Mesh Nodes</h2>
        <button type="button" className="button" onClick={() => setForm(nodeForm(null))}>
          New node
        </button>
      </div>
      {nodes.length === 0 ? (
        <p className="system__note">No mesh node profiles configured.</p>
      ) : (
        <ul className="system__cards">
          {nodes.map((node, index) => (
            <NodeCard
              key={(node.id ?? "") + index}
              node={node}
              registration={registrationState(node, snapshot.runners)}
              onEdit={() => setForm(nodeForm(node))}
              onGuide={() => showGuide.mutate(node.id ?? "")}
              onDelete={() => setDeleting(node.id ?? "")}
            />
          ))}
        </ul>
      )}
      {guide !== null && <JsonView className="system__guide" label={"Start guide " + guide.id} value={guide.value} />}
      {deleting !== null && (
        <ConfirmDialog
          title={"Delete " + deleting + "?"}
          message=""
          confirmLabel="Delete"
          cancelLabel="Keep"
          onConfirm={() => remove.mutate(deleting)}
          onCancel={() => setDeleting(null)}
        />
      )}
      <NodeProfileForm form={form} saving={save.isPending} onChange={set} onSave={submit} />
    </div>
  );
}

type CardProps = {
  node: MeshNode;
  registration: ReturnType<typeof registrationState>;
  onEdit: () => void;
  onGuide: () => void;
  onDelete: () => void;
};

function NodeCard({ node, registration, onEdit, onGuide, onDelete }: CardProps) {
  const id = node.id ?? "";
  const title = node.label || id;
  const { cpuName, ramMb } = hintsCpuAndRam(node.hints);
  return (
    <li className="card" aria-label={"Node " + title}>
      <div className="card__head">
        <strong>{title}</strong>
        <Dot tone={registration.tone}>{registration.label}</Dot>
      </div>
      <p className="system__line">
        {node.host ?? ""}:{node.port ?? ""} · {node.username || "no user"} · {node.runnerName || id}
      </p>
      <div className="card__actions">
        <button type="button" className="button" onClick={onEdit}>
          Edit
        </button>
        <button type="button" className="button" onClick={onGuide}>
          Guide
        </button>
        <button type="button" className="button button--danger" onClick={onDelete}>
          Delete
        </button>
      </div>
      <p className="system__line">{cpuName || "CPU unknown"}</p>
      <p className="system__line">{formatMegabytes(ramMb) || "RAM unknown"}</p>
      <CapabilityBlock capabilities={node.hints} />
      {node.notes !== undefined && node.notes !== "" && <p className="system__note">{node.notes}</p>}
    </li>
  );
}
