// The 3D avatar's scene. The libraries arrive as arguments so that nothing here pulls them
// into the page's first module: they load only when a 3D avatar is shown.
import type * as Three from "three";
import type { VRMHumanBoneName } from "@pixiv/three-vrm";
import { DEFAULT_ROTATION, DEFAULT_ZOOM, readVrmView, writeVrmView, type VrmView } from "../storage";
import { createFramePacer } from "../framePacer";
import { dragView, poseFor, wheelView } from "./vrmPose";
import { messageOf } from "../../../../lib/readers";

export interface VrmLibraries {
  three: typeof import("three");
  vrm: typeof import("@pixiv/three-vrm");
  gltf: typeof import("three/examples/jsm/loaders/GLTFLoader.js");
}

export function loadVrmLibraries(): Promise<VrmLibraries> {
  return Promise.all([import("three"), import("@pixiv/three-vrm"), import("three/examples/jsm/loaders/GLTFLoader.js")]).then(
    ([three, vrm, gltf]) => ({ three, vrm, gltf }),
  );
}

/** What the avatar asks of a renderer. */
export interface AvatarRenderer {
  render(scene: Three.Scene, camera: Three.Camera): void;
  setPixelRatio(ratio: number): void;
  setSize(width: number, height: number, updateStyle?: boolean): void;
  dispose(): void;
  forceContextLoss?(): void;
}

/** A renderer drawing into `canvas`, or null where the page has no WebGL. */
export type RendererFactory = (canvas: HTMLCanvasElement, three: VrmLibraries["three"]) => AvatarRenderer | null;

export const NO_WEBGL_TEXT = "WebGL not available";

export const webglRenderer: RendererFactory = (canvas, three) => {
  const attributes: WebGLContextAttributes = { alpha: true, antialias: true };
  let context: WebGL2RenderingContext | WebGLRenderingContext | null;
  try {
    context = canvas.getContext("webgl2", attributes) ?? canvas.getContext("webgl", attributes) ?? null;
  } catch {
    context = null;
  }
  if (context === null) return null;
  try {
    return new three.WebGLRenderer({ canvas, context, alpha: true, antialias: true });
  } catch {
    // The renderer draws with WebGL 2 only; a WebGL 1 context is as good as none.
    return null;
  }
};

export interface VrmAvatarOptions {
  /** Receives the canvas. */
  host: HTMLElement;
  size: number;
  fileUrl: string;
  /** Read every frame, so a new state needs no reload. */
  getState: () => string;
  /** A failure's text; `NO_WEBGL_TEXT` where there is no WebGL. */
  onProblem: (text: string) => void;
  libraries?: () => Promise<VrmLibraries>;
  makeRenderer?: RendererFactory;
}

/** Places the model: its largest extent 2.5 units, its centre at (0, 0.4, 0); gives the point to aim at. */
function fitModel(three: VrmLibraries["three"], model: Three.Object3D): Three.Vector3 {
  const box = new three.Box3().setFromObject(model);
  const size = box.getSize(new three.Vector3());
  const extent = Math.max(size.x, size.y, size.z);
  if (box.isEmpty() || !Number.isFinite(extent) || extent <= 0) return new three.Vector3(0, 0.7, 0);
  const scale = 2.5 / extent;
  const centre = box.getCenter(new three.Vector3());
  model.scale.multiplyScalar(scale);
  model.position.set(-centre.x * scale, 0.4 - centre.y * scale, -centre.z * scale);
  return new three.Vector3(0, 0.4 * centre.y * scale, 0);
}

/**
 * Loads the model at `fileUrl` and animates it until the returned function is called, which
 * stops the frame loop and releases the canvas, the renderer and every geometry, material
 * and texture of the model, wherever in the loading it is.
 */
export function startVrmAvatar(options: VrmAvatarOptions): () => void {
  let cancelled = false;
  let frame = 0;
  const releases: Array<() => void> = [];

  const run = async () => {
    const libs = await (options.libraries ?? loadVrmLibraries)();
    if (cancelled) return;
    const { three } = libs;
    const release = (root: Three.Object3D) => libs.vrm.VRMUtils.deepDispose(root);

    const canvas = document.createElement("canvas");
    canvas.className = "pellwick-vrm__canvas";
    canvas.width = options.size;
    canvas.height = options.size;
    canvas.style.width = options.size + "px";
    canvas.style.height = options.size + "px";
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "Pellwick 3D avatar");
    const renderer = (options.makeRenderer ?? webglRenderer)(canvas, three);
    if (renderer === null) {
      options.onProblem(NO_WEBGL_TEXT);
      return;
    }
    releases.push(() => {
      renderer.dispose();
      renderer.forceContextLoss?.();
    });
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    renderer.setSize(options.size, options.size, false);

    const response = await fetch(options.fileUrl, { cache: "no-store" });
    if (cancelled) return;
    if (!response.ok) throw new Error("fetch failed: " + response.status);
    const bytes = await response.arrayBuffer();
    if (cancelled) return;

    const loader = new libs.gltf.GLTFLoader();
    loader.register((parser) => new libs.vrm.VRMLoaderPlugin(parser));
    const gltf = await loader.parseAsync(bytes, "");
    const vrm: unknown = gltf.userData.vrm;
    if (cancelled || !(vrm instanceof libs.vrm.VRM)) {
      release(gltf.scene);
      if (cancelled) return;
      throw new Error("no VRM data");
    }
    releases.push(() => release(vrm.scene));

    const scene = new three.Scene();
    const camera = new three.PerspectiveCamera(30, 1, 0.1, 20);
    scene.add(new three.AmbientLight(0xffffff, 2.5));
    const sun = new three.DirectionalLight(0xffffff, 3);
    sun.position.set(1, 2, 1.5);
    scene.add(sun);
    // The turn is about the vertical axis through the placed model's centre.
    const pivot = new three.Group();
    pivot.add(vrm.scene);
    scene.add(pivot);
    const aim = fitModel(three, vrm.scene);

    // Turn and zoom start afresh with every load; the pan is kept.
    const stored = readVrmView();
    let view: VrmView = { rotation: DEFAULT_ROTATION, zoom: DEFAULT_ZOOM, panX: stored.panX, panY: stored.panY };
    camera.position.set(view.panX, view.panY, view.zoom);
    camera.lookAt(aim);

    let drag: { pointer: number; x: number; y: number } | null = null;
    // A turn, pan or zoom by the user is drawn in the next frame, whatever the pace.
    let moved = false;
    const onPointerDown = (event: PointerEvent) => {
      drag = { pointer: event.pointerId, x: event.clientX, y: event.clientY };
      canvas.setPointerCapture?.(event.pointerId);
    };
    const onPointerMove = (event: PointerEvent) => {
      if (drag === null || drag.pointer !== event.pointerId) return;
      view = dragView(view, event.clientX - drag.x, event.clientY - drag.y, event.shiftKey);
      moved = true;
      drag = { ...drag, x: event.clientX, y: event.clientY };
    };
    const onPointerEnd = (event: PointerEvent) => {
      if (drag === null || drag.pointer !== event.pointerId) return;
      drag = null;
      writeVrmView(view);
    };
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      view = wheelView(view, event.deltaY);
      moved = true;
      writeVrmView(view);
    };
    canvas.addEventListener("pointerdown", onPointerDown);
    canvas.addEventListener("pointermove", onPointerMove);
    canvas.addEventListener("pointerup", onPointerEnd);
    canvas.addEventListener("pointercancel", onPointerEnd);
    canvas.addEventListener("wheel", onWheel, { passive: false });
    releases.push(() => {
      canvas.removeEventListener("pointerdown", onPointerDown);
      canvas.removeEventListener("pointermove", onPointerMove);
      canvas.removeEventListener("pointerup", onPointerEnd);
      canvas.removeEventListener("pointercancel", onPointerEnd);
      canvas.removeEventListener("wheel", onWheel);
    });

    options.host.appendChild(canvas);
    releases.push(() => canvas.remove());

    const humanoid = vrm.humanoid;
    const boneNames: ReadonlySet<string> = new Set(Object.values(libs.vrm.VRMHumanBoneName));
    const isBoneName = (name: string): name is VRMHumanBoneName => boneNames.has(name);
    const started = performance.now();
    let last = started;
    // Every frame while drawing is cheap; in a software renderer, as often as the page can spare.
    const pacer = createFramePacer(0);
    const tick = (now: number) => {
      if (cancelled) return;
      if (pacer.draws(now, moved)) {
        moved = false;
        const elapsed = Math.max(0, (now - last) / 1000);
        last = now;
        vrm.update(elapsed);
        for (const [bone, [x, y, z]] of Object.entries(poseFor(options.getState(), Math.max(0, (now - started) / 1000)))) {
          if (isBoneName(bone)) humanoid.getNormalizedBoneNode(bone)?.rotation.set(x, y, z);
        }
        pivot.rotation.y = view.rotation;
        camera.position.set(view.panX, view.panY, view.zoom);
        renderer.render(scene, camera);
      }
      frame = window.requestAnimationFrame(tick);
    };
    frame = window.requestAnimationFrame(tick);
  };

  run().catch((reason: unknown) => {
    if (cancelled) return;
    console.error("[VRM] error:", reason);
    options.onProblem(messageOf(reason, String(reason)));
  });

  return () => {
    cancelled = true;
    window.cancelAnimationFrame(frame);
    for (const release of releases.reverse()) {
      try {
        release();
      } catch {
        // what is left goes with the page
      }
    }
    releases.length = 0;
  };
}
