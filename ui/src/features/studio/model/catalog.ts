// The components a workflow is built from, with their sockets and plain-language texts.

export type PortType = "text" | "json" | "diff" | "boolean" | "any";
export type ComponentFamily = "input" | "work" | "control" | "review" | "output";
export type Accent = "sky" | "violet" | "teal" | "indigo" | "amber" | "slate" | "rose" | "emerald";

export interface PortDefinition {
  name: string;
  type: PortType;
  required: boolean;
}

export interface ComponentDefinition {
  type: string;
  version: number;
  label: string;
  family: ComponentFamily;
  container: boolean;
  inputs: PortDefinition[];
  outputs: PortDefinition[];
  description: string;
  accent: Accent;
}

const input = (name: string, type: PortType, required = true): PortDefinition => ({ name, type, required });
const output = (name: string, type: PortType): PortDefinition => ({ name, type, required: false });

export const ComponentCatalog: readonly ComponentDefinition[] = [
  {
    type: "task-input",
    version: 1,
    label: "Task",
    family: "input",
    container: false,
    inputs: [],
    outputs: [output("task", "text")],
    description: "The job you want done is typed in here.",
    accent: "sky",
  },
  {
    type: "dataset-input",
    version: 1,
    label: "Dataset",
    family: "input",
    container: false,
    inputs: [],
    outputs: [output("dataset", "json")],
    description: "A list of items to work through, one at a time.",
    accent: "sky",
  },
  {
    type: "agent",
    version: 1,
    label: "Coding agent",
    family: "work",
    container: false,
    inputs: [input("task", "text")],
    outputs: [output("result", "text"), output("diff", "diff")],
    description: "A local model reads the project, makes the change and runs the tests.",
    accent: "violet",
  },
  {
    type: "tool",
    version: 1,
    label: "Tool",
    family: "work",
    container: false,
    inputs: [input("input", "json")],
    outputs: [output("output", "json")],
    description: "One built-in action, limited to the folder you allow.",
    accent: "teal",
  },
  {
    type: "script",
    version: 1,
    label: "Script",
    family: "work",
    container: false,
    inputs: [input("input", "json")],
    outputs: [output("output", "json")],
    description: "Your own JavaScript runs, and you must trust it explicitly first.",
    accent: "teal",
  },
  {
    type: "evaluator",
    version: 1,
    label: "Evaluator",
    family: "work",
    container: false,
    inputs: [input("candidate", "text")],
    outputs: [output("verdict", "boolean"), output("report", "json")],
    description: "Something checks the result and says whether it passed.",
    accent: "indigo",
  },
  {
    type: "branch",
    version: 1,
    label: "Branch",
    family: "control",
    container: true,
    inputs: [input("condition", "boolean")],
    outputs: [output("result", "any")],
    description: "The work goes one way or the other, depending on a condition.",
    accent: "amber",
  },
  {
    type: "loop",
    version: 1,
    label: "Bounded loop",
    family: "control",
    container: true,
    inputs: [input("input", "any")],
    outputs: [output("result", "any")],
    description: "The work repeats a set number of times, never forever.",
    accent: "amber",
  },
  {
    type: "group",
    version: 1,
    label: "Group",
    family: "control",
    container: true,
    inputs: [input("input", "any", false)],
    outputs: [output("output", "any")],
    description: "A bundle of steps kept together, so you can reuse or collapse them.",
    accent: "slate",
  },
  {
    type: "review",
    version: 1,
    label: "Human review",
    family: "review",
    container: false,
    inputs: [input("candidate", "any")],
    outputs: [output("approved", "boolean")],
    description: "Nothing continues until a person approves it.",
    accent: "rose",
  },
  {
    type: "output",
    version: 1,
    label: "Result",
    family: "output",
    container: false,
    inputs: [input("value", "any")],
    outputs: [],
    description: "Where the finished result leaves the workflow.",
    accent: "emerald",
  },
];

const byType = new Map(ComponentCatalog.map((definition) => [definition.type, definition]));

/** The catalogue entry for a type, or undefined when the type is not one of ours. */
export function catalogEntry(type: string): ComponentDefinition | undefined {
  return byType.get(type);
}

/** How a node of any type is presented: an unknown type is a plain work step without sockets. */
export function presentComponent(type: string): ComponentDefinition {
  return (
    byType.get(type) ?? {
      type,
      version: 1,
      label: "Component",
      family: "work",
      container: false,
      inputs: [],
      outputs: [],
      description: "A step in this workflow.",
      accent: "slate",
    }
  );
}

export function isContainerType(type: string): boolean {
  return byType.get(type)?.container === true;
}

export function findPort(type: string, side: "input" | "output", port: string): PortDefinition | undefined {
  const definition = byType.get(type);
  if (definition === undefined) return undefined;
  return (side === "input" ? definition.inputs : definition.outputs).find((p) => p.name === port);
}
