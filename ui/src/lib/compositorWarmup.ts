// Where the window's GL is drawn in software (Mesa's llvmpipe), the compositor's first draw of a
// layer with a new combination of shader, blending and texture shape compiles a fragment
// program for it, 100 to 250 ms on the compositor thread while the page stands still. The shape
// counts as each side being a power of two or not, so which combination a new layer needs
// depends on its size: the first node drag of a session (a dragged node and its lines, in the
// canvas's rounded corners) was such a first draw, at whatever size the node and its lines had.
// Every shape is drawn here once while the window is idle after start, plain and inside rounded
// corners, each a layer of one to three device pixels at the faintest alpha for a few frames,
// one at a time and only while no key or pointer has moved for a moment, so the page never
// stands still longer than for one program, and not under a user's hands if it can help it.
// Layers with an opacity are left out: the canvas and the assistant draw none, and they would
// cost as much again.

/** The performance mark set once the layers have been drawn and removed. */
export const COMPOSITOR_WARMED_MARK = "corvane:compositor-warmed";

// Frames each layer stays for: the first one that holds it is painted and drawn by then.
const FRAMES_SHOWN = 3;
// A window that draws no frames (hidden) draws no layers either: the warm-up ends after this.
const GIVE_UP_MS = 10_000;
// A layer waits until no key or pointer has moved for this long.
const QUIET_MS = 500;
const INPUTS = ["keydown", "pointerdown", "pointermove", "wheel"] as const;
// One side in device pixels: one is a power of two, three is not.
const SIDES = [1, 3] as const;
const CORNERS = ["0", "2px"] as const;

let warming: Promise<void> | null = null;

/** Draws the layers once per page, one after another; later calls get the first call's promise. */
export function warmCompositor(): Promise<void> {
  warming ??= drawOnce();
  return warming;
}

type Shape = { corner: string; width: number; height: number };

const SHAPES: Shape[] = CORNERS.flatMap((corner) => SIDES.flatMap((width) => SIDES.map((height) => ({ corner, width, height }))));

function layerOf({ corner, width, height }: Shape): HTMLElement {
  const pixel = 1 / (window.devicePixelRatio || 1);
  const host = document.createElement("div");
  host.setAttribute("aria-hidden", "true");
  host.inert = true;
  // A clip with rounded corners clips each layer inside it in the compositor's shader.
  set(host, {
    position: "fixed",
    right: "0",
    bottom: "0",
    padding: "2px",
    overflow: "hidden",
    "border-radius": corner,
    "pointer-events": "none",
    "z-index": "2147483647",
  });
  const layer = document.createElement("div");
  // A gradient, not a colour: a layer of one colour is drawn without a texture.
  set(layer, {
    width: `${width * pixel}px`,
    height: `${height * pixel}px`,
    "will-change": "transform",
    "background-image": "linear-gradient(rgba(0, 0, 0, 0.004), rgba(0, 0, 0, 0.008))",
  });
  host.append(layer);
  return host;
}

function set(element: HTMLElement, style: Record<string, string>) {
  for (const [name, value] of Object.entries(style)) element.style.setProperty(name, value);
}

/** Resolves true once `count` frames have been drawn, or false when none came in time. */
function framesPassed(count: number): Promise<boolean> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), GIVE_UP_MS);
    const frame = (left: number) => {
      if (left === 0) {
        clearTimeout(timer);
        resolve(true);
      } else requestAnimationFrame(() => frame(left - 1));
    };
    frame(count);
  });
}

/** Resolves once no input has come for QUIET_MS, as `lastInput` reports it. */
async function quiet(lastInput: () => number): Promise<void> {
  for (;;) {
    const left = lastInput() + QUIET_MS - Date.now();
    if (left <= 0) return;
    await new Promise((resolve) => setTimeout(resolve, left));
  }
}

async function drawOnce(): Promise<void> {
  if (typeof requestAnimationFrame !== "function") return;
  let last = -Infinity;
  const noted = () => {
    last = Date.now();
  };
  for (const input of INPUTS) window.addEventListener(input, noted, { capture: true, passive: true });
  try {
    for (const shape of SHAPES) {
      await quiet(() => last);
      const host = layerOf(shape);
      document.body.append(host);
      let drawn = false;
      try {
        drawn = await framesPassed(FRAMES_SHOWN);
      } finally {
        host.remove();
      }
      if (!drawn) return;
    }
  } finally {
    for (const input of INPUTS) window.removeEventListener(input, noted, { capture: true });
    performance.mark(COMPOSITOR_WARMED_MARK);
  }
}
