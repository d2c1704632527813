import { Boxes } from "lucide-react";
import { WorkspaceHub, type HubDefinition } from "../../components/WorkspaceHub";

export const MODELS_HUB: HubDefinition = {
  title: "Models",
  description: "Find suitable models, inspect measured capability, and manage local runtime connections.",
  icon: Boxes,
  groups: [
    {
      title: "Discover and qualify",
      description: "Review model capability and collect comparable intake results.",
      links: [
        { label: "Model laboratory", to: "/model-laboratory" },
        { label: "Model intake", to: "/intake" },
        { label: "Master model catalog", to: "/model-catalog" },
      ],
    },
    {
      title: "Runtime and connections",
      description: "Inspect local residency, queues, resource limits, and configured services.",
      links: [
        { label: "Runtime and tuning", to: "/model-tuning" },
        { label: "Connections", to: "/connections" },
      ],
    },
  ],
};

/** The landing page of the Models workspace ("/models"). */
export default function ModelsHub() {
  return <WorkspaceHub hub={MODELS_HUB} />;
}
