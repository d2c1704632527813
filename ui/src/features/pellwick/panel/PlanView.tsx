// A plan the engine prepared: its command, risk and state, and the actions its state allows.
import type { Plan, PellwickRuntime } from "../runtime/runtimeClient";
import type { Notice, RunAction } from "./types";

const FINAL_STATES = new Set(["cancelled", "completed", "failed", "invalidated", "expired"]);

export function isFinalPlanState(state: unknown): boolean {
  return typeof state === "string" && FINAL_STATES.has(state);
}

/** The plan's actions: each runs through the panel's action runner and shows the plan it gives. */
function usePlanActions({
  plan,
  run,
  runtime,
  setPlan,
  say,
}: {
  plan: Plan;
  run: RunAction;
  runtime: PellwickRuntime;
  setPlan: (plan: Plan) => void;
  say: (notice: Notice) => void;
}) {
  const commands = plan.commands ?? [];
  return {
    approve: () => run(async () => setPlan(await runtime.approvePlan(plan.id))),
    cancel: () => run(async () => setPlan(await runtime.cancelPlan(plan.id))),
    execute: () =>
      run(async () => {
        const high = commands.some((command) => command.risk === "high");
        const reply = await runtime.executePlan(plan.id, high);
        if (reply.plan !== undefined) setPlan(reply.plan);
        const receipt = reply.receipt;
        const failure = receipt?.failure !== undefined && receipt.failure !== "" ? receipt.failure : undefined;
        say({
          text: receipt?.completed === true ? "Plan completed." : (failure ?? "Plan did not complete."),
          tone: receipt?.completed === true ? "info" : "error",
        });
      }),
  };
}

export function PlanView({
  plan,
  busy,
  run,
  runtime,
  setPlan,
  say,
}: {
  plan: Plan;
  busy: boolean;
  run: RunAction;
  runtime: PellwickRuntime;
  setPlan: (plan: Plan) => void;
  say: (notice: Notice) => void;
}) {
  const first = plan.commands?.[0];
  const final = isFinalPlanState(plan.state);
  const { approve, cancel, execute } = usePlanActions({ plan, run, runtime, setPlan, say });
  return (
    <section className="pellwick-plan" aria-label="Plan">
      <p className="field__label">Plan</p>
      <h3>{first?.commandId ?? ""}</h3>
      <div className="pellwick-row">
        {first?.risk !== undefined && <span className="pellwick-badge">{first.risk}</span>}
        {first?.undoStrategy !== undefined && <span className="pellwick-badge">{first.undoStrategy}</span>}
      </div>
      <p className="pellwick-plan__state">{plan.state.replace(/_/g, " ")}</p>
      {!final && (
        <div className="pellwick-row">
          {plan.state === "waiting_approval" && (
            <button type="button" className="button button--primary" disabled={busy} onClick={() => void approve()}>
              Approve
            </button>
          )}
          {plan.state === "approved" && (
            <button type="button" className="button button--primary" disabled={busy} onClick={() => void execute()}>
              Execute
            </button>
          )}
          <button type="button" className="button button--ghost" disabled={busy} onClick={() => void cancel()}>
            Cancel
          </button>
        </div>
      )}
    </section>
  );
}
