// What the 3D avatar's tests share: the engine stand-in's model bytes, a fetch that serves
// them (and the blob addresses the glTF loader makes for its images), and a renderer that
// keeps the books the way WebGL's does, so that anything left undisposed shows as live.
import type * as Three from "three";
import { makeStandinVrm } from "../../../standins/pellwick-engine/routes/vrm/standin-vrm.mjs";
import { isRecord } from "../lib/readers";
import type { AvatarRenderer, RendererFactory } from "../features/pellwick/avatar/vrm/vrmScene";

export { makeStandinVrm };

export interface ModelRoute {
  status?: number;
  bytes?: Uint8Array;
  /** Resolves the answer only when the test says so. */
  hold?: Promise<void>;
}

/** A fetch for the avatar: model files by path, and the loader's own blob: images. */
export function modelFetch(routes: Record<string, ModelRoute>) {
  const requests: string[] = [];
  const blobs = new Map<string, Blob>();
  let nextBlob = 0;
  URL.createObjectURL = (blob: Blob) => {
    const url = "blob:test/" + nextBlob++;
    blobs.set(url, blob);
    return url;
  };
  URL.revokeObjectURL = (url: string) => {
    blobs.delete(url);
  };
  const fetchDouble = async (input: RequestInfo | URL): Promise<Response> => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const blob = blobs.get(url);
    // jsdom's Blob cannot become a Response body; the image loader reads only blob().
    if (blob !== undefined) return { ok: true, status: 200, blob: async () => blob } as unknown as Response;
    requests.push(url);
    const route = routes[url];
    if (route === undefined) return new Response(JSON.stringify({ error: "no route " + url }), { status: 404 });
    await route.hold;
    return new Response(route.bytes === undefined ? null : (route.bytes as BodyInit), { status: route.status ?? 200 });
  };
  return { fetch: fetchDouble, requests };
}

/** Decoded images stand in for the page's: the loader needs only their size. */
export function installImageDecoding(): void {
  (globalThis as { createImageBitmap?: unknown }).createImageBitmap = async () => ({ width: 8, height: 8, close() {} });
}

type Counted = {
  addEventListener(type: "dispose", listener: () => void): void;
  removeEventListener(type: "dispose", listener: () => void): void;
};

export interface CountingRenderer extends AvatarRenderer {
  frames: number;
  lastScene: Three.Scene | null;
  lastCamera: Three.PerspectiveCamera | null;
  disposed: boolean;
}

/** Renderers made, and the geometries, materials and textures they hold until disposed. */
export function countingGraphics() {
  const live = { geometries: new Set<object>(), materials: new Set<object>(), textures: new Set<object>() };
  const renderers: CountingRenderer[] = [];
  const track = (set: Set<object>, item: Counted & object) => {
    if (set.has(item)) return;
    set.add(item);
    const gone = () => {
      set.delete(item);
      item.removeEventListener("dispose", gone);
    };
    item.addEventListener("dispose", gone);
  };
  const texturesOf = (material: Record<string, unknown>) => {
    const found: Array<Counted & object> = [];
    const consider = (value: unknown) => {
      if (isRecord(value) && value.isTexture) found.push(value as Counted & object);
    };
    for (const value of Object.values(material)) consider(value);
    const uniforms = material.uniforms as Record<string, { value?: unknown }> | undefined;
    if (uniforms) for (const uniform of Object.values(uniforms)) consider(uniform?.value);
    return found;
  };
  const makeRenderer: RendererFactory = () => {
    const renderer: CountingRenderer = {
      frames: 0,
      lastScene: null,
      lastCamera: null,
      disposed: false,
      render(scene, camera) {
        if (renderer.disposed) throw new Error("render after dispose");
        renderer.frames += 1;
        renderer.lastScene = scene;
        renderer.lastCamera = camera as Three.PerspectiveCamera;
        scene.traverse((object) => {
          const mesh = object as Three.Mesh;
          if (!mesh.isMesh) return;
          track(live.geometries, mesh.geometry);
          for (const material of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
            track(live.materials, material);
            for (const texture of texturesOf(material as unknown as Record<string, unknown>)) track(live.textures, texture);
          }
        });
      },
      setPixelRatio() {},
      setSize() {},
      dispose() {
        renderer.disposed = true;
      },
    };
    renderers.push(renderer);
    return renderer;
  };
  const counts = () => ({
    renderers: renderers.filter((renderer) => !renderer.disposed).length,
    geometries: live.geometries.size,
    materials: live.materials.size,
    textures: live.textures.size,
  });
  return { makeRenderer, renderers, counts };
}
