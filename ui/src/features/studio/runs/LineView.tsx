// The line under a runs section: what its last action gave, as an error or a status.
import { Alert } from "../../../components/Alert";

export interface Line {
  tone: "error" | "status";
  text: string;
}

export function LineView({ line }: { line: Line | null }) {
  if (line === null) return null;
  if (line.tone === "error") return <Alert tone="error">{line.text}</Alert>;
  return (
    <p className="studio-runs__status" role="status">
      {line.text}
    </p>
  );
}
