import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { runDeepseekRez, type RezRunResult } from "../../api/chat";
import { SelectField, TextAreaField, TextField } from "../../components/Field";
import { CLOUD_CHAT_MODELS } from "./chatRules";
import "./chat.css";
import { messageOf } from "../../lib/readers";

/** The checkout the run page starts in. */
export const DEFAULT_REZ_WORKSPACE = "/home/corvane/dev/corvane";

export default function RezRunPage() {
  const [task, setTask] = useState("Inspect the repository and summarize the safest next step.");
  const [workspace, setWorkspace] = useState(DEFAULT_REZ_WORKSPACE);
  const [model, setModel] = useState(CLOUD_CHAT_MODELS[0].id);
  // A run that throws shows as a failed run, like a run the API reports as failed; the last
  // result stays shown while the next run goes.
  const [result, setResult] = useState<RezRunResult | null>(null);
  const run = useMutation({
    mutationFn: () => runDeepseekRez(task, workspace, model),
    onSuccess: setResult,
    onError: (error) => setResult({ status: "error", error: messageOf(error, "Request failed") }),
  });
  const running = run.isPending;

  const failed = result !== null && result.error !== undefined && result.error !== "";
  return (
    <div className="page rez-run">
      <header className="rez-run__brand">
        <img src="/favicon.png" alt="" width={24} height={24} /> <span>Corvane</span>
      </header>
      <h1 className="page__title">Run REZ with DeepSeek</h1>
      <p className="rez-run__lead">A bounded cloud REZ lane for manual testing. The existing local-model MCP route is unchanged.</p>
      <div className="rez-run__columns">
        <form
          className="rez-run__form"
          onSubmit={(event) => {
            event.preventDefault();
            run.mutate();
          }}
        >
          <TextAreaField label="Task" rows={5} value={task} onChange={(event) => setTask(event.target.value)} />
          <TextField label="Workspace" value={workspace} onChange={(event) => setWorkspace(event.target.value)} />
          <SelectField
            label="DeepSeek model"
            value={model}
            options={CLOUD_CHAT_MODELS.map((entry) => entry.id)}
            onChange={(event) => setModel(event.target.value)}
          />
          <button type="submit" className="button button--primary" disabled={running || task.trim() === "" || workspace.trim() === ""}>
            {running ? "Running…" : "Run DeepSeek REZ"}
          </button>
          {running && (
            <p role="status" aria-busy="true">
              Waiting for REZ to finish…
            </p>
          )}
        </form>
        <aside className="rez-run__side">
          <h2>Cloud lane safeguards</h2>
          <p>Provider and model are explicit. REZ owns the DeepSeek credential. No local model is loaded or unloaded by this route.</p>
          {result !== null && (
            <section className={"rez-run__result" + (failed ? " rez-run__result--failed" : " rez-run__result--ok")} aria-label="Run result">
              <h3>{failed ? "Run failed" : "Run " + (result.status || "complete")}</h3>
              {result.runId !== undefined && result.runId !== "" && <p className="mono">{result.runId}</p>}
              <pre>
                {failed ? result.error : result.result !== undefined && result.result !== "" ? result.result : "No result text returned."}
              </pre>
            </section>
          )}
        </aside>
      </div>
    </div>
  );
}
