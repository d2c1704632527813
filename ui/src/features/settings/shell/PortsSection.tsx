import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useId, useState } from "react";
import { Alert } from "../../../components/Alert";
import { Busy } from "../../../components/Busy";
import { TextField } from "../../../components/Field";
import {
  getPellwickPortSettings,
  resetPellwickEnginePort,
  restartPellwickEngine,
  setPellwickEnginePort,
  type PellwickPortSettings,
} from "../../../native/commands";
import { SettingsSection } from "../SettingsSection";
import { shellKeys, shellQueries } from "../../../native/shellQueries";
import { messageOf } from "../../../lib/readers";
import { present } from "../../../lib/present";

const APP_NAME = "Corvane";
const DESCRIPTION =
  "Choose the loopback port for the Pellwick engine hosted by Corvane. Lumvale apps follow the published endpoint automatically.";
const OVERRIDE_HINT =
  "The PELLWICK_ENGINE_PORT environment variable controls this port. Change it in the environment, then restart Corvane.";

interface PortEntry {
  key: string;
  label: string;
  current: number;
  saved: number | null;
  default: number;
}

interface PortForm {
  appName: string;
  ports: PortEntry[];
  running: Record<string, number> | null;
  envOverride: boolean;
}

function formOf(settings: PellwickPortSettings): PortForm {
  return {
    appName: APP_NAME,
    ports: [{ key: "pellwick", label: "Pellwick engine", current: settings.current, saved: settings.saved, default: settings.default }],
    running: settings.running === null ? null : { pellwick: settings.running },
    envOverride: settings.envOverride,
  };
}

/** A whole number from 1024 to 65535, else null. */
function portValue(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d{1,5}$/.test(trimmed)) return null;
  const port = Number(trimmed);
  return port >= 1024 && port <= 65535 ? port : null;
}

function validate(ports: PortEntry[], values: Record<string, string>): string | null {
  const chosen: number[] = [];
  for (const port of ports) {
    const value = portValue(values[port.key] ?? "");
    if (value === null) return "The " + port.label + " must be a number from 1024 to 65535.";
    chosen.push(value);
  }
  return new Set(chosen).size === chosen.length ? null : "Each service must use a different port.";
}

/** The notice shown while a port runs elsewhere than configured; null when all agree. */
function runningNotice(form: PortForm): string | null {
  if (!form.ports.some((port) => form.running?.[port.key] !== port.current)) return null;
  if (form.running === null) return "Saved. " + form.appName + "'s engine is stopped; start it on the configured port.";
  const running = form.ports.map((port) => form.running?.[port.key]).find((value) => value !== undefined);
  return (
    "Saved. " +
    form.appName +
    " is still using " +
    (running === undefined ? "the previous port" : "port " + running) +
    "; restart it to apply the new port."
  );
}

type Outcome = { tone: "success" | "error"; text: string } | null;

export function PortsSection() {
  const queryClient = useQueryClient();
  const fieldPrefix = useId();
  const settings = useQuery(shellQueries.portSettings);
  const [values, setValues] = useState<Record<string, string>>({});
  const [outcome, setOutcome] = useState<Outcome>(null);
  const form = settings.data === undefined ? null : formOf(settings.data);

  // The form follows the settings it gets back from every action. It is set while rendering,
  // not in an effect, so the field never shows empty beside settings that have arrived.
  const [valuesOf, setValuesOf] = useState<PellwickPortSettings | undefined>(undefined);
  if (settings.data !== undefined && settings.data !== valuesOf) {
    setValuesOf(settings.data);
    setValues({ pellwick: String(settings.data.current) });
  }

  const adopt = (next: PellwickPortSettings) => queryClient.setQueryData(shellKeys.portSettings, next);

  const save = useMutation({
    mutationFn: (port: number) => setPellwickEnginePort(port),
    onSuccess: (next) => {
      adopt(next);
      setOutcome(runningNotice(formOf(next)) === null ? { tone: "success", text: "Ports saved." } : null);
    },
    onError: (error) => setOutcome({ tone: "error", text: messageOf(error, "Could not save the ports.") }),
  });
  const reset = useMutation({
    mutationFn: resetPellwickEnginePort,
    onSuccess: (next) => {
      adopt(next);
      setOutcome(runningNotice(formOf(next)) === null ? { tone: "success", text: "Ports reset to the defaults." } : null);
    },
    onError: (error) => setOutcome({ tone: "error", text: messageOf(error, "Could not reset the ports.") }),
  });
  const restart = useMutation({
    mutationFn: async () => {
      const started = await restartPellwickEngine();
      if (!started.compatible) throw new Error(started.reason || "The Pellwick engine did not start.");
      return getPellwickPortSettings();
    },
    onSuccess: (next) => {
      adopt(next);
      setOutcome({ tone: "success", text: "Corvane engine restarted." });
    },
    onError: (error) => setOutcome({ tone: "error", text: messageOf(error, "The Pellwick engine did not start.") }),
  });

  const busy = save.isPending || reset.isPending || restart.isPending;

  function submit() {
    if (form === null) return;
    const refused = validate(form.ports, values);
    if (refused !== null) {
      setOutcome({ tone: "error", text: refused });
      return;
    }
    setOutcome(null);
    save.mutate(present(portValue(values.pellwick ?? ""), "the Pellwick port"));
  }

  if (settings.isError) {
    return (
      <SettingsSection title="Ports">
        <Alert tone="error">{messageOf(settings.error, "Could not load the port settings.")}</Alert>
      </SettingsSection>
    );
  }
  if (form === null) {
    return (
      <SettingsSection title="Ports">
        <Busy />
      </SettingsSection>
    );
  }
  const defaults = form.ports.map((port) => String(port.default)).join(" and ");
  const notice = runningNotice(form);
  return (
    <SettingsSection
      title="Ports"
      description={
        DESCRIPTION + " Defaults: " + defaults + ". Agents that read this app's published endpoint follow a change automatically."
      }
    >
      {form.envOverride && <p className="settings-shell__hint">{OVERRIDE_HINT}</p>}
      <form
        className="settings-shell__row"
        // The section's own texts explain a bad port; the browser's tooltip would hide them.
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        {form.ports.map((port) => (
          <TextField
            key={port.key}
            id={fieldPrefix + port.key}
            label={port.label}
            controlClassName="settings-shell__port"
            type="number"
            min={1024}
            max={65535}
            value={values[port.key] ?? ""}
            readOnly={form.envOverride}
            disabled={form.envOverride}
            onChange={(event) => setValues((old) => ({ ...old, [port.key]: event.target.value }))}
          />
        ))}
        {!form.envOverride && (
          <>
            <button type="submit" className="button button--primary" disabled={busy}>
              Save ports
            </button>
            <button
              type="button"
              className="button"
              disabled={busy || form.ports.every((port) => port.saved === null)}
              onClick={() => {
                setOutcome(null);
                reset.mutate();
              }}
            >
              Reset to defaults
            </button>
          </>
        )}
      </form>
      {notice !== null && (
        <Alert tone="warning">
          <p>{notice}</p>
          <button
            type="button"
            className="button"
            disabled={busy}
            onClick={() => {
              setOutcome(null);
              restart.mutate();
            }}
          >
            Restart engine now
          </button>
        </Alert>
      )}
      {outcome !== null && <Alert tone={outcome.tone}>{outcome.text}</Alert>}
    </SettingsSection>
  );
}
