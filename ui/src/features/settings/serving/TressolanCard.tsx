// The externally managed Tressolan server: its state, start and stop, and its engine config.
import { useQuery } from "@tanstack/react-query";
import { fetchTressolan, saveTressolanConfig, servingKeys, tressolanAction } from "../../../api/serving";
import { useState } from "react";
import { Alert } from "../../../components/Alert";
import { TextField } from "../../../components/Field";
import { messageOf } from "../../../lib/readers";
import type { Message, OneAction } from "./useOneAction";

export function TressolanCard({ action }: { action: OneAction }) {
  const status = useQuery({ queryKey: servingKeys.tressolan, queryFn: ({ signal }) => fetchTressolan(signal) });
  const [config, setConfig] = useState<string | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const data = status.data;
  const configPath = data?.configPath ?? "";
  // The field takes the stored path once; after that it is the user's. It is set while
  // rendering, not in an effect, so it never shows empty beside a status that has arrived.
  if (config === null && data !== undefined) setConfig(configPath);
  const running = data?.running === true;
  const models = (data?.models ?? []).filter((model) => model !== "");

  async function act(kind: "start" | "stop" | "config") {
    setMessage(kind === "start" ? { tone: "info", text: "Starting Tressolan… loading a large model can take several minutes" } : null);
    try {
      await action.run(() => (kind === "config" ? saveTressolanConfig(config ?? "") : tressolanAction(kind)));
      setMessage({
        tone: "success",
        text:
          kind === "start"
            ? "Tressolan started."
            : kind === "stop"
              ? "Tressolan stopped and its GPU memory released."
              : "Engine config saved.",
      });
    } catch (failure) {
      setMessage({
        tone: "error",
        text: messageOf(failure, "Could not " + (kind === "config" ? "save the config of" : kind) + " Tressolan."),
      });
    }
    await status.refetch();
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
        <button type="button" className="button" disabled={action.running || running} onClick={() => void act("start")}>
          Start
        </button>
        <button type="button" className="button" disabled={action.running || !running} onClick={() => void act("stop")}>
          Stop
        </button>
        <button
          type="button"
          className="button"
          disabled={action.running || (config ?? "").trim() === "" || config === configPath}
          onClick={() => void act("config")}
        >
          Save config
        </button>
      </div>
      {message !== null && <Alert tone={message.tone}>{message.text}</Alert>}
    </li>
  );
}
