// The connection panel's state and actions apart from its markup: the form (a reducer, since a
// provider change refills several fields at once) and one mutation per action.
import { useMutation } from "@tanstack/react-query";
import { useReducer } from "react";
import {
  deleteConnection,
  removeProviderKey,
  saveConnection,
  saveProviderKey,
  setConnectionModel,
  verifyConnection,
  type Connection,
  type ConnectionModel,
  type CredentialStatus,
} from "../../../api/connections";
import { messageOf } from "../../../lib/readers";
import { DEEPSEEK, KEY_SAVED_RESTART, keySavedOutcome, presetOf } from "./connectionRules";
import { useRezRestart } from "./useRezRestart";

export interface DrawerTarget {
  kind: string;
  /** The connection being edited; a new one when absent. */
  connectionId?: string;
}

export interface ConnectionDrawerProps {
  target: DrawerTarget;
  /** The latest record of the connection being edited (its discovered models change on verify). */
  connection: Connection | undefined;
  statuses: Record<string, CredentialStatus | undefined>;
  error: string | null;
  restartPending: boolean;
  onRestartPending: (pending: boolean) => void;
  onError: (text: string | null) => void;
  onMessage: (text: string) => void;
  onClose: () => void;
  reload: () => void;
}

export const UNAVAILABLE = "Secure OS credential storage is unavailable on this platform.";

/** Why a key cannot be stored here, or null when it can. */
export function storageRefusal(status: CredentialStatus | undefined): string | null {
  if (status?.supported === true) return null;
  return status?.detail !== undefined && status.detail.trim() !== "" ? status.detail : UNAVAILABLE;
}

export type ConnectionForm = { providerId: string; label: string; apiKeyEnv: string; baseUrl: string; enabled: boolean; apiKey: string };
type FormChange =
  | { field: keyof Omit<ConnectionForm, "enabled">; value: string }
  | { field: "enabled"; value: boolean }
  | { field: "provider"; value: string };

function formReducer(form: ConnectionForm, change: FormChange): ConnectionForm {
  if (change.field !== "provider") return { ...form, [change.field]: change.value };
  // Another provider: its key slot is not this one's, and its preset fills the rest.
  const preset = presetOf(change.value);
  const next = { ...form, providerId: change.value, apiKey: "" };
  if (preset === undefined) return next;
  return { ...next, apiKeyEnv: preset.keyEnv, baseUrl: preset.baseUrl, label: form.label.trim() === "" ? preset.label : form.label };
}

function initialForm(kind: string, editing: boolean, connection: Connection | undefined): ConnectionForm {
  const preset = presetOf(kind);
  return {
    providerId: kind,
    label: editing ? (connection?.label ?? "") : (preset?.label ?? ""),
    apiKeyEnv: editing ? (connection?.apiKeyEnv ?? "") : (preset?.keyEnv ?? ""),
    baseUrl: editing ? (connection?.baseUrl ?? "") : (preset?.baseUrl ?? ""),
    enabled: editing ? connection?.enabled === true : true,
    apiKey: "",
  };
}

type DrawerHooks = Pick<
  ConnectionDrawerProps,
  "target" | "connection" | "statuses" | "restartPending" | "onRestartPending" | "onError" | "onMessage" | "onClose" | "reload"
>;

export function useConnectionDrawer({
  target,
  connection,
  statuses,
  restartPending,
  onRestartPending,
  onError,
  onMessage,
  onClose,
  reload,
}: DrawerHooks) {
  const editing = target.connectionId !== undefined;
  const [form, changeForm] = useReducer(formReducer, undefined, () => initialForm(target.kind, editing, connection));
  const { providerId } = form;
  const status = statuses[providerId];
  const refusal = storageRefusal(status);
  const typedKey = form.apiKey.trim();

  /** Saves the typed key; a failure carries the key's own text. */
  async function storeKey() {
    let stored;
    try {
      stored = await saveProviderKey(providerId, typedKey);
    } catch (failure) {
      throw new Error(messageOf(failure, "Failed to save API key"), { cause: failure });
    }
    const outcome = keySavedOutcome(providerId, stored);
    changeForm({ field: "apiKey", value: "" });
    if (outcome.restartPending) onRestartPending(true);
    return outcome;
  }

  const saveKey = useMutation({
    mutationFn: storeKey,
    onMutate: () => onError(null),
    onSuccess: (outcome) => {
      onMessage(outcome.message);
      reload();
    },
    onError: (failure) => onError(messageOf(failure, "Failed to save API key")),
  });

  const removeKey = useMutation({
    mutationFn: () => removeProviderKey(providerId),
    onMutate: () => onError(null),
    onSuccess: (removed) => {
      if (providerId === DEEPSEEK && removed.restartRequired) onRestartPending(true);
      onMessage(removed.message ?? "API key removed.");
      reload();
    },
    onError: (failure) => onError(messageOf(failure, "Failed to remove the API key")),
  });

  const save = useMutation({
    mutationFn: async () => {
      let keyNote = "";
      if (typedKey !== "" && (await storeKey()).restartPending) keyNote = " " + KEY_SAVED_RESTART;
      await saveConnection({
        ...(editing ? { id: target.connectionId } : {}),
        providerId,
        label: form.label.trim(),
        apiKeyEnv: form.apiKeyEnv.trim(),
        baseUrl: form.baseUrl.trim(),
        enabled: form.enabled,
      });
      return keyNote;
    },
    onSuccess: (keyNote) => {
      onMessage((editing ? "Connection updated." : "Connection added.") + keyNote);
      onClose();
      reload();
    },
    onError: (failure) => onError(messageOf(failure, "Failed to save connection")),
  });

  /** Checks the form first: what is missing is said instead of sending. */
  function submit() {
    onError(null);
    if (presetOf(providerId) === undefined) return onError("Choose a provider.");
    if (form.label.trim() === "") return onError("Give this connection a name.");
    if (form.apiKeyEnv.trim() === "") return onError("Environment variable name is required (Advanced).");
    if (typedKey !== "" && refusal !== null) return onError(refusal);
    save.mutate();
  }

  const remove = useMutation({
    mutationFn: () => deleteConnection(target.connectionId ?? ""),
    onMutate: () => onError(null),
    onSuccess: () => {
      onMessage("Connection removed.");
      onClose();
      reload();
    },
    onError: (failure) => onError(messageOf(failure, "Failed to delete connection")),
  });

  const verify = useMutation({
    mutationFn: () => verifyConnection(target.connectionId ?? ""),
    onSuccess: (result) => {
      if (result.ok) reload();
    },
  });
  const verification: { ok: boolean; text: string } | null = verify.isError
    ? { ok: false, text: messageOf(verify.error, "Verification failed") }
    : verify.data === undefined
      ? null
      : verify.data.ok
        ? { ok: true, text: "Connected! Found " + verify.data.modelCount + " models." }
        : { ok: false, text: verify.data.message };

  // Silent by design: the reload shows the state the server kept.
  const toggleModel = useMutation({
    mutationFn: (model: ConnectionModel & { id: string }) =>
      setConnectionModel(target.connectionId ?? "", model.id, model.enabled !== true),
    onSettled: reload,
  });

  const { restart, restartQuestion } = useRezRestart({ restartPending, status, onRestartPending, onError, onMessage, reload });

  return {
    editing,
    form,
    changeForm,
    status,
    keyStored: status?.configured === true,
    refusal,
    typedKey,
    saveKey,
    removeKey,
    submit,
    saving: save.isPending || remove.isPending,
    remove,
    verify,
    verification,
    toggleModel,
    restart,
    restartQuestion,
  };
}

export type ConnectionDrawerState = ReturnType<typeof useConnectionDrawer>;
