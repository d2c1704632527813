import { useEffect, useState } from "react";
import type { PellwickRuntime } from "../runtime/runtimeClient";
import { Dropdown } from "./Dropdown";
import type { Notice, PellwickAnchor, PellwickTour, RunAction } from "./types";

export function ShowMeView({
  runtime,
  anchors,
  tours,
  busy,
  run,
  say,
}: {
  runtime: PellwickRuntime;
  anchors: PellwickAnchor[];
  tours: PellwickTour[];
  busy: boolean;
  run: RunAction;
  say: (notice: Notice | undefined) => void;
}) {
  const [anchorId, setAnchorId] = useState(anchors[0]?.id ?? "");
  const [tour, setTour] = useState<{ tour: PellwickTour; step: number } | undefined>(undefined);

  // Every step shown is navigated to; a failed navigation leaves the walkthrough as it is.
  const stepAnchor = tour?.tour.steps[tour.step]?.anchorId;
  useEffect(() => {
    if (stepAnchor !== undefined) runtime.showMe(stepAnchor).catch(() => undefined);
  }, [runtime, tour, stepAnchor]);

  const showMe = () =>
    run(async () => {
      const anchor = anchors.find((candidate) => candidate.id === anchorId);
      if (anchor === undefined) throw new Error("No anchor selected.");
      await runtime.showMe(anchor.id);
      say({ text: "Navigated to " + (anchor.label || anchor.id), tone: "info" });
    });

  if (tour !== undefined) {
    const steps = tour.tour.steps;
    const step = steps[tour.step];
    const last = tour.step === steps.length - 1;
    return (
      <section className="pellwick-tour" aria-label={tour.tour.title}>
        <h3>{tour.tour.title}</h3>
        <progress value={tour.step + 1} max={steps.length} />
        <p>
          {tour.step + 1} of {steps.length}
        </p>
        <p className="pellwick-tour__label">{step?.label}</p>
        {step?.description !== undefined && <p>{step.description}</p>}
        <div className="pellwick-row">
          <button type="button" className="button" disabled={tour.step === 0} onClick={() => setTour({ ...tour, step: tour.step - 1 })}>
            Back
          </button>
          <button
            type="button"
            className="button button--primary"
            onClick={() => {
              if (last) {
                setTour(undefined);
                say({ text: "Tour complete.", tone: "info" });
              } else setTour({ ...tour, step: tour.step + 1 });
            }}
          >
            {last ? "Finish" : "Next"}
          </button>
          <button type="button" className="button button--ghost" onClick={() => setTour(undefined)}>
            Exit
          </button>
        </div>
      </section>
    );
  }

  return (
    <div className="pellwick-showme">
      <label className="field__label">Navigate to</label>
      <div className="pellwick-row">
        <Dropdown
          label="Navigate to"
          value={anchorId}
          options={anchors.map((anchor) => ({ value: anchor.id, label: anchor.label || anchor.id }))}
          onChange={setAnchorId}
          disabled={busy}
        />
        <button type="button" className="button button--primary" disabled={busy} onClick={() => void showMe()}>
          Show Me
        </button>
      </div>
      {tours.length > 0 && (
        <div className="pellwick-tours">
          <p className="field__label">Guided tours</p>
          {tours.map((candidate) => (
            <button
              key={candidate.id}
              type="button"
              className="button pellwick-tours__tour"
              disabled={busy || candidate.steps.length === 0}
              onClick={() => setTour({ tour: candidate, step: 0 })}
            >
              <span>{candidate.title}</span> <span className="pellwick-muted">{candidate.steps.length} steps</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
