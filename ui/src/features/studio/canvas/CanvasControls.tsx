// The canvas's view controls: zoom out and in about the middle, the zoom as a percentage,
// fit the graph and go back to the starting view.
import { MAX_ZOOM, MIN_ZOOM, ZOOM_STEP } from "./geometry";

export function CanvasControls(props: { zoom: number; onZoomBy: (factor: number) => void; onFit: () => void; onReset: () => void }) {
  const { zoom, onZoomBy, onFit, onReset } = props;
  return (
    <div className="canvas__controls" role="group" aria-label="Canvas view">
      <button type="button" className="button button--ghost" onClick={() => onZoomBy(1 / ZOOM_STEP)} disabled={zoom <= MIN_ZOOM}>
        −
      </button>
      <span className="canvas__zoom" aria-label="Zoom">
        {Math.round(zoom * 100)}%
      </span>
      <button type="button" className="button button--ghost" onClick={() => onZoomBy(ZOOM_STEP)} disabled={zoom >= MAX_ZOOM}>
        +
      </button>
      <button type="button" className="button button--ghost" onClick={onFit}>
        Fit
      </button>
      <button type="button" className="button button--ghost" onClick={onReset}>
        Reset
      </button>
    </div>
  );
}
