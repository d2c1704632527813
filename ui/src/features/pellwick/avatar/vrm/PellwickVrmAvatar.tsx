import { useEffect, useRef, useState } from "react";
import { vrmFileUrl } from "../avatarChoice";
import type { VrmModelEntry } from "../storage";
import { NO_WEBGL_TEXT, startVrmAvatar, type RendererFactory, type VrmLibraries } from "./vrmScene";

export interface PellwickVrmAvatarProps {
  state: string;
  /** Pixels of the square canvas. */
  size?: number;
  engineUrl: string;
  model: VrmModelEntry;
  /** Where the renderer comes from; WebGL unless a test gives another. */
  makeRenderer?: RendererFactory;
  libraries?: () => Promise<VrmLibraries>;
}

/** The engine's VRM model, drawn with WebGL; loaded again when the model, engine or size changes. */
export function PellwickVrmAvatar({ state, size = 256, engineUrl, model, makeRenderer, libraries }: PellwickVrmAvatarProps) {
  const host = useRef<HTMLDivElement>(null);
  const currentState = useRef(state);
  const [problem, setProblem] = useState<string | null>(null);
  currentState.current = state;
  const fileUrl = vrmFileUrl(engineUrl, model.filename);

  useEffect(() => {
    const element = host.current;
    if (element === null) return;
    setProblem(null);
    return startVrmAvatar({
      host: element,
      size,
      fileUrl,
      getState: () => currentState.current,
      onProblem: setProblem,
      makeRenderer,
      libraries,
    });
  }, [fileUrl, size, makeRenderer, libraries]);

  return (
    <div className="pellwick-vrm" style={{ width: size, height: size }} data-state={state}>
      <div ref={host} className="pellwick-vrm__stage" />
      {problem === NO_WEBGL_TEXT && <p className="pellwick-vrm__notice">{NO_WEBGL_TEXT}</p>}
      {problem !== null && problem !== NO_WEBGL_TEXT && (
        <p className="pellwick-vrm__error" role="alert">
          {problem}
        </p>
      )}
    </div>
  );
}
