import type { HighlightRequest, HostCommandRequest, HostCommandResult, HostManifest } from "./hostClient";

export interface PellwickHostConfig {
  manifest: HostManifest;
  instanceIdPrefix: string;
  instanceId?: string;
  isDev: boolean;
  devSharedSecret?: string;
  onExecuteCommand?: (request: HostCommandRequest) => Promise<HostCommandResult> | HostCommandResult;
  onHighlight?: (request: HighlightRequest) => void;
}

export const CORVANE_HOST_MANIFEST: HostManifest = {
  appId: "corvane",
  appVersion: "0.1.0",
  manifestVersion: "1.0",
  protocol: { minimum: 1, maximum: 1 },
  documentationBundle: { id: "corvane-docs", version: "0.1.0" },
  commands: [],
  anchors: [],
};

export const CORVANE_HOST_CONFIG: PellwickHostConfig = {
  manifest: CORVANE_HOST_MANIFEST,
  instanceIdPrefix: "corvane",
  isDev: false,
};

/**
 * The secret the engine's development setup shares, from the development server's settings
 * (ui/.env.development). A production build never reads that file, and the DEV guard drops
 * this read from it, so the bundle carries no secret.
 */
export function developmentSharedSecret(): string | undefined {
  if (!import.meta.env.DEV) return undefined;
  const value: unknown = import.meta.env.VITE_PELLWICK_DEV_SHARED_SECRET;
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}
