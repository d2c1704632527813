import { SettingsSection } from "../SettingsSection";
import { LlamaModels } from "./LlamaModels";
import { RuntimeBlock } from "./RuntimeBlock";
import "./localAi.css";

/** "Local AI": the llama-server runtime and its GGUF models, shown while llama-server is the chosen provider. */
export function LocalAiSection() {
  return (
    <SettingsSection title="Local AI" description="The runtime that lets coding agents run on this computer.">
      <RuntimeBlock />
      <LlamaModels />
    </SettingsSection>
  );
}
