import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { scheduleKeys, scheduleQueries } from "../../../api/experimentCohorts";
import { Busy } from "../../../components/Busy";
import { messageOf } from "../../../lib/readers";
import { ErrorBox, PageHeader } from "../parts";
import { AddJobForm } from "./AddJobForm";
import { LadderForm } from "./LadderForm";
import { PlanSection } from "./PlanSection";
import { PromotionsSection } from "./PromotionsSection";
import { QueueSection } from "./QueueSection";
import type { RunAction } from "./scheduleAction";
import { WindowsSection } from "./WindowsSection";
import "./schedule.css";

export default function SchedulePage() {
  const queryClient = useQueryClient();
  const schedule = useQuery(scheduleQueries.all);
  const [message, setMessage] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);

  // Every action: its request, then its message and a reload, or its error.
  const action = useMutation({
    mutationFn: async ({ run }: { run: () => Promise<unknown>; done: string }) => run(),
    onMutate: () => setMessage(null),
    onSuccess: (_data, { done }) => {
      setMessage(done);
      setActionError(null);
      void queryClient.invalidateQueries({ queryKey: scheduleKeys.all });
    },
    onError: (error) => setActionError(messageOf(error, "Request failed")),
  });
  const act: RunAction = (run, done) => action.mutate({ run, done });
  const refuse = (error: string) => {
    setMessage(null);
    setActionError(error);
  };

  if (schedule.isPending) return <Busy label="Loading schedule…" />;
  const data = schedule.data;
  const error = actionError ?? (schedule.isError ? messageOf(schedule.error, "Request failed") : null);
  const busy = action.isPending;

  return (
    <div className="page experiments schedule">
      <PageHeader title="Schedule" />
      <ErrorBox messages={[error]} />
      {message !== null && (
        <p role="status" className="schedule__message">
          {message}
        </p>
      )}
      <WindowsSection windows={data?.windows} act={act} />
      <PlanSection plan={data?.plan} />
      <QueueSection jobs={data?.jobs ?? []} busy={busy} act={act} />
      <PromotionsSection promotions={data?.promotions ?? []} loaded={data !== undefined} busy={busy} act={act} />
      <LadderForm ladders={data?.ladders ?? []} busy={busy} act={act} />
      <AddJobForm windows={data?.windows ?? []} busy={busy} act={act} onRefused={refuse} />
    </div>
  );
}
