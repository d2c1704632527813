// One measured benchmark run of one model on one suite.
import { useState } from "react";
import { LongSelectField } from "../../../components/LongSelect";
import { runBenchmark } from "../../../api/modelLaboratory";
import { SelectField } from "../../../components/Field";
import { shortModelName } from "../../../lib/format";
import type { LabActions } from "../sources/labActions";
import { LAB_MODES, type Promotion, type Suite } from "./labRules";
import { Section } from "./Section";

export function LabBenchmark({ promotions, suites, actions }: { promotions: Promotion[]; suites: Suite[]; actions: LabActions }) {
  const [launcher, setLauncher] = useState({ modelId: "", suiteId: "", mode: "triage" });
  const busy = actions.busy !== null;
  // Defaults are chosen once, when the data first allows.
  const firstCandidate = promotions.find((p) => p.state === "candidate") ?? promotions.find((p) => p.state !== "excluded");
  const modelId = launcher.modelId || firstCandidate?.modelId || "";
  const suiteId = launcher.suiteId || suites[0]?.suiteId || "";
  const launcherModel = promotions.find((p) => p.modelId === modelId);
  const launcherSuite = suites.find((s) => s.suiteId === suiteId);
  return (
    <Section title="Benchmark Launcher" note="controlled experiment">
      <div className="lab-row">
        <LongSelectField
          label="Model"
          value={modelId}
          options={promotions.map((p) => ({ value: p.modelId, label: p.modelId + " · " + shortModelName(p.model) }))}
          onChange={(event) => setLauncher({ ...launcher, modelId: event.target.value })}
        />
        <SelectField
          label="Suite"
          value={suiteId}
          options={suites.map((s) => ({ value: s.suiteId, label: s.suiteId + " · " + s.taskCount + " tasks" }))}
          onChange={(event) => setLauncher({ ...launcher, suiteId: event.target.value })}
        />
        <SelectField
          label="Mode"
          value={launcher.mode}
          options={LAB_MODES}
          onChange={(event) => setLauncher({ ...launcher, mode: event.target.value })}
        />
        <button
          type="button"
          className="button button--primary"
          disabled={busy || modelId === "" || suiteId === ""}
          onClick={() => void actions.run("benchmark", () => runBenchmark(launcher.mode, modelId, suiteId), { reload: true })}
        >
          Run Benchmark
        </button>
      </div>
      <p className="lab-muted">
        This queues one measured run for {launcherModel ? shortModelName(launcherModel.model) : "a selected model"} against{" "}
        {launcherSuite?.suiteId ?? "a selected suite"}
        {launcherSuite ? " (" + launcherSuite.taskCount + " task(s))" : ""}. Results appear in Benchmark Activity and update promotion
        evidence after the run finishes.
      </p>
    </Section>
  );
}
