// The model, context and tool profile of an agent or evaluator node, with the evidence for
// the assigned model.
import { Link } from "react-router";
import { SelectField, TextField } from "../../../components/Field";
import { LongSelectField } from "../../../components/LongSelect";
import type { WorkflowNode } from "../model/types";
import { contextCommit, contextText, evidenceText, modelOptionLabel, toolProfileCommit } from "../inspectorRules";
import type { NodeInspectorProps } from "./props";
import { commitText, useFieldText, type Config, type Send } from "./fieldText";

export function ModelSection(props: NodeInspectorProps & { node: WorkflowNode; config: Config; send: Send; isAgent: boolean }) {
  const { node, config, send, models, hardwareTier, toolProfiles, isAgent } = props;
  const context = useFieldText(contextText(config));
  const assigned = node.modelConfigurationId;
  const assignedModel = models.find((model) => model.id === assigned);
  const profile = typeof config.toolProfileId === "string" ? config.toolProfileId : "";
  const enabledProfiles = (toolProfiles ?? []).filter((p) => p.enabled);
  return (
    <div className="inspector__group">
      <LongSelectField
        label="Model (from the local catalog)"
        value={assigned ?? ""}
        options={models.map((model) => ({ value: model.id, label: modelOptionLabel(model) }))}
        leading={
          <>
            <option value="">No model assigned yet</option>
            {assigned !== undefined && assignedModel === undefined && <option value={assigned}>{assigned}</option>}
          </>
        }
        onChange={(event) => {
          const value = event.target.value;
          void props.onCommand(
            value === ""
              ? { type: "setNodeModel", nodeId: node.id }
              : { type: "setNodeModel", nodeId: node.id, modelConfigurationId: value },
          );
        }}
      />
      <TextField
        label="Context for this node (tokens)"
        inputMode="numeric"
        value={context.text}
        {...context.bind}
        onBlur={() => void commitText(context, contextCommit(config, context.text), send)}
      />
      <p className="inspector__note">
        Blank follows this model&apos;s loop, then the model&apos;s own setting. A smaller context leaves room on a small card. Only the
        context can be set per node.
      </p>
      {assigned === undefined && <p className="inspector__warning">This component cannot be published until a model is assigned.</p>}
      {isAgent && toolProfiles !== null && (
        <>
          <SelectField
            label="Tool profile for this node"
            value={profile}
            placeholder="Default (coding)"
            options={enabledProfiles.map((p) => ({ value: p.id, label: `${p.label} (${p.id})` }))}
            onChange={(event) => void send(toolProfileCommit(config, event.target.value))}
          >
            {profile !== "" && !enabledProfiles.some((p) => p.id === profile) && <option value={profile}>{profile} (unavailable)</option>}
          </SelectField>
          <p className="inspector__note">
            The tools, instructions and rules this node&apos;s coding loop runs with. Manage them under Settings, Tool profiles. A profile
            that is disabled or removed blocks publishing.
          </p>
        </>
      )}
      {isAgent && (
        <>
          <p className="inspector__evidence">{evidenceText(assignedModel, assigned, models, hardwareTier)}</p>
          {assigned === undefined && (
            <Link to="/models" className="button button--link">
              Open the Models workspace
            </Link>
          )}
        </>
      )}
    </div>
  );
}
