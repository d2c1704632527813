// The externally managed Tressolan server: its state, start and stop, and its engine config.
import { useMutation, useQuery } from "@tanstack/react-query";
import { saveTressolanConfig, servingQueries, tressolanAction } from "../../../api/serving";
import { useState } from "react";
import { Alert } from "../../../components/Alert";
import { TextField } from "../../../components/Field";
import { messageOf } from "../../../lib/readers";
import { SERVING_ACTION, useServingBusy, type Message } from "./servingAction";

type TressolanStep = { kind: "start" | "stop" } | { kind: "config"; path: string };

const DONE: Record<TressolanStep["kind"], string> = {
  start: "Tressolan started.",
  stop: "Tressolan stopped and its GPU memory released.",
  config: "Engine config saved.",
};

export function TressolanCard() {
  const status = useQuery(servingQueries.tressolan);
  const busy = useServingBusy();
  const [config, setConfig] = useState<string | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const data = status.data;
  const configPath = data?.configPath ?? "";
  // The field takes the stored path once; after that it is the user's. It is set while
  // rendering, not in an effect, so it never shows empty beside a status that has arrived.
  if (config === null && data !== undefined) setConfig(configPath);
  const running = data?.running === true;
  const models = (data?.models ?? []).filter((model) => model !== "");

  // The status is read again after every step; the buttons do not wait for it.
  const step = useMutation({
    mutationKey: SERVING_ACTION,
    mutationFn: (next: TressolanStep) => (next.kind === "config" ? saveTressolanConfig(next.path) : tressolanAction(next.kind)),
    onSuccess: (_reply, { kind }) => setMessage({ tone: "success", text: DONE[kind] }),
    onError: (failure, { kind }) =>
      setMessage({
        tone: "error",
        text: messageOf(failure, "Could not " + (kind === "config" ? "save the config of" : kind) + " Tressolan."),
      }),
    onSettled: () => void status.refetch(),
  });

  function act(next: TressolanStep) {
    setMessage(next.kind === "start" ? { tone: "info", text: "Starting Tressolan… loading a large model can take several minutes" } : null);
    step.mutate(next);
  }

  return (
    <li className="serving__card" aria-label="Tressolan">
      <p className="serving__card-title">
        <span>Tressolan</span>{" "}
        {data !== undefined && <span className="serving__muted">{data.ready === true ? "Ready" : running ? "Loading" : "Stopped"}</span>}
      </p>
      {status.isError && <p className="serving__muted">{"Status unavailable: " + messageOf(status.error, "no answer")}</p>}
      {(data?.endpoint ?? "") !== "" && <p className="serving__muted">{"Endpoint " + data?.endpoint}</p>}
      {models.length > 0 && <p className="serving__muted">{"Serving " + models.join(", ")}</p>}
      <TextField
        label="Engine config"
        aria-label="Tressolan engine config"
        value={config ?? ""}
        onChange={(event) => setConfig(event.target.value)}
      />
      <div className="serving__actions">
        <button type="button" className="button" disabled={busy || running} onClick={() => act({ kind: "start" })}>
          Start
        </button>
        <button type="button" className="button" disabled={busy || !running} onClick={() => act({ kind: "stop" })}>
          Stop
        </button>
        <button
          type="button"
          className="button"
          disabled={busy || (config ?? "").trim() === "" || config === configPath}
          onClick={() => act({ kind: "config", path: config ?? "" })}
        >
          Save config
        </button>
      </div>
      {message !== null && <Alert tone={message.tone}>{message.text}</Alert>}
    </li>
  );
}
