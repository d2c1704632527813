import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import * as THREE from "three";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PellwickVrmAvatar } from "./PellwickVrmAvatar";
import { countingGraphics, installImageDecoding, makeStandinVrm, modelFetch, type CountingRenderer } from "../../../../test/vrmKit";

const ENGINE = "/api/pellwick";
const MODEL = { filename: "pellwick.vrm", name: "Pellwick" };
const FILE = ENGINE + "/v1/avatar/vrm/pellwick.vrm";

beforeEach(() => {
  installImageDecoding();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function serve(routes: Parameters<typeof modelFetch>[0]) {
  const double = modelFetch(routes);
  vi.stubGlobal("fetch", double.fetch);
  return double;
}

async function firstFrame(renderer: () => CountingRenderer | undefined, frames = 1) {
  await waitFor(() => expect(renderer()?.frames ?? 0).toBeGreaterThanOrEqual(frames));
  return renderer()!;
}

const canvas = () => screen.getByRole("img", { name: "Pellwick 3D avatar" });

describe("the 3D avatar", () => {
  it("releases its renderer and every geometry, material and texture it drew, however often it is shown and hidden", async () => {
    serve({ [FILE]: { bytes: makeStandinVrm() } });
    const graphics = countingGraphics();
    for (let cycle = 0; cycle < 10; cycle += 1) {
      const view = render(
        <PellwickVrmAvatar state="idle" size={100} engineUrl={ENGINE} model={MODEL} makeRenderer={graphics.makeRenderer} />,
      );
      await firstFrame(() => graphics.renderers[cycle]);
      const shown = graphics.counts();
      expect(shown.renderers).toBe(1);
      expect(shown.geometries).toBeGreaterThan(0);
      expect(shown.materials).toBeGreaterThan(1);
      expect(shown.textures).toBe(1);
      view.unmount();
      expect(graphics.counts()).toEqual({ renderers: 0, geometries: 0, materials: 0, textures: 0 });
      expect(document.querySelector("canvas")).toBeNull();
    }
    const frames = graphics.renderers.map((renderer) => renderer.frames);
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(graphics.renderers.map((renderer) => renderer.frames)).toEqual(frames);
  });

  it("releases everything when it goes away while the model is still on its way", async () => {
    let arrive!: () => void;
    const double = serve({ [FILE]: { bytes: makeStandinVrm(), hold: new Promise<void>((resolve) => (arrive = resolve)) } });
    const graphics = countingGraphics();
    const view = render(<PellwickVrmAvatar state="idle" engineUrl={ENGINE} model={MODEL} makeRenderer={graphics.makeRenderer} />);
    await waitFor(() => expect(double.requests).toEqual([FILE]));
    view.unmount();
    arrive();
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(graphics.counts()).toEqual({ renderers: 0, geometries: 0, materials: 0, textures: 0 });
    expect(graphics.renderers[0]!.frames).toBe(0);
  });

  it('shows "WebGL not available" without WebGL 2 or WebGL, and asks for no model', async () => {
    const double = serve({ [FILE]: { bytes: makeStandinVrm() } });
    const asked: string[] = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(((kind: string) => {
      asked.push(kind);
      return null;
    }) as typeof HTMLCanvasElement.prototype.getContext);
    render(<PellwickVrmAvatar state="idle" engineUrl={ENGINE} model={MODEL} />);
    expect(await screen.findByText("WebGL not available")).toBeInTheDocument();
    expect(asked).toEqual(["webgl2", "webgl"]);
    expect(double.requests).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("counts a WebGL 1 context the renderer cannot draw with as no WebGL", async () => {
    const double = serve({ [FILE]: { bytes: makeStandinVrm() } });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(((kind: string) =>
      kind === "webgl" ? ({ getParameter: () => "WebGL 1.0" } as unknown) : null) as typeof HTMLCanvasElement.prototype.getContext);
    render(<PellwickVrmAvatar state="idle" engineUrl={ENGINE} model={MODEL} />);
    expect(await screen.findByText("WebGL not available")).toBeInTheDocument();
    expect(double.requests).toEqual([]);
  });

  it.each([
    ["a refused file", { status: 404, bytes: new TextEncoder().encode('{"detail":"gone"}') }, "fetch failed: 404"],
    ["a glTF file without VRM data", { bytes: makeStandinVrm({ vrm: false }) }, "no VRM data"],
    ["a file that is no glTF at all", { bytes: new TextEncoder().encode("not a model") }, /.+/],
  ])("reports %s in small red letters and in the console", async (_case, route, text) => {
    serve({ [FILE]: route });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const graphics = countingGraphics();
    render(<PellwickVrmAvatar state="idle" engineUrl={ENGINE} model={MODEL} makeRenderer={graphics.makeRenderer} />);
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(logged.mock.calls.some(([first]) => first === "[VRM] error:")).toBe(true);
    expect(screen.queryByRole("img", { name: "Pellwick 3D avatar" })).toBeNull();
  });

  it("asks for the model by its file name as one path segment", async () => {
    const double = serve({});
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const graphics = countingGraphics();
    render(
      <PellwickVrmAvatar
        state="idle"
        engineUrl="http://127.0.0.1:8767/"
        model={{ filename: "../a b/c?.vrm" }}
        makeRenderer={graphics.makeRenderer}
      />,
    );
    await screen.findByRole("alert");
    expect(double.requests).toEqual(["http://127.0.0.1:8767/v1/avatar/vrm/..%2Fa%20b%2Fc%3F.vrm"]);
  });

  it("fits the model, aims once, and starts each load turned to π at 3.5 with the stored pan", async () => {
    window.localStorage.setItem("pellwick-vrm-rotation", "0.5");
    window.localStorage.setItem("pellwick-vrm-zoom", "6");
    window.localStorage.setItem("wendrel-vrm-panx", "0.3");
    window.localStorage.setItem("pellwick-vrm-pan-y", "-0.2");
    serve({ [FILE]: { bytes: makeStandinVrm() } });
    const graphics = countingGraphics();
    render(<PellwickVrmAvatar state="idle" engineUrl={ENGINE} model={MODEL} makeRenderer={graphics.makeRenderer} />);
    const renderer = await firstFrame(() => graphics.renderers[0]);
    const camera = renderer.lastCamera!;
    expect(camera.fov).toBe(30);
    expect([camera.near, camera.far]).toEqual([0.1, 20]);
    expect(camera.position.toArray()).toEqual([0.3, -0.2, 3.5]);

    const scene = renderer.lastScene!;
    const ambient = scene.children.find((child) => (child as THREE.AmbientLight).isAmbientLight) as THREE.AmbientLight;
    const sun = scene.children.find((child) => (child as THREE.DirectionalLight).isDirectionalLight) as THREE.DirectionalLight;
    expect([ambient.intensity, sun.intensity, ...sun.position.toArray()]).toEqual([2.5, 3, 1, 2, 1.5]);
    const model = scene.children.find((child) => !(child as THREE.Light).isLight)!;
    expect(model.rotation.y).toBeCloseTo(Math.PI, 9);
    const box = new THREE.Box3().setFromObject(model);
    const size = box.getSize(new THREE.Vector3());
    // Measured as drawn, with the state's pose and sway applied after the fit: close, not exact.
    expect(Math.max(size.x, size.y, size.z)).toBeCloseTo(2.5, 2);
    const centre = box.getCenter(new THREE.Vector3());
    expect(centre.x).toBeCloseTo(0, 2);
    expect(centre.y).toBeCloseTo(0.4, 2);
    expect(centre.z).toBeCloseTo(0, 2);
    // Aimed from where it stood at load, at a point on the vertical axis.
    const ahead = new THREE.Vector3(0, 0, -1).applyQuaternion(camera.quaternion);
    const along = -camera.position.z / ahead.z;
    expect(camera.position.x + ahead.x * along).toBeCloseTo(0, 6);
  });

  it("turns on a drag, pans on a Shift drag, zooms on the wheel within 1.5 to 8, and stores the view under both names", async () => {
    serve({ [FILE]: { bytes: makeStandinVrm() } });
    const graphics = countingGraphics();
    render(<PellwickVrmAvatar state="idle" engineUrl={ENGINE} model={MODEL} makeRenderer={graphics.makeRenderer} />);
    const renderer = await firstFrame(() => graphics.renderers[0]);
    const model = () => renderer.lastScene!.children.find((child) => !(child as THREE.Light).isLight)!;
    const nextFrame = async () => {
      const seen = renderer.frames;
      await waitFor(() => expect(renderer.frames).toBeGreaterThan(seen));
    };

    fireEvent.pointerDown(canvas(), { pointerId: 1, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(canvas(), { pointerId: 1, clientX: 60, clientY: 30 });
    fireEvent.pointerMove(canvas(), { pointerId: 1, clientX: 110, clientY: 30 });
    expect(window.localStorage.getItem("pellwick-vrm-rotation")).toBeNull();
    fireEvent.pointerUp(canvas(), { pointerId: 1, clientX: 110, clientY: 30 });
    await nextFrame();
    expect(model().rotation.y).toBeCloseTo(Math.PI + 0.8, 9);
    expect(Number(window.localStorage.getItem("wendrel-vrm-rot"))).toBeCloseTo(Math.PI + 0.8, 9);

    fireEvent.pointerDown(canvas(), { pointerId: 2, clientX: 0, clientY: 0, shiftKey: true });
    fireEvent.pointerMove(canvas(), { pointerId: 2, clientX: 40, clientY: 20, shiftKey: true });
    fireEvent.pointerUp(canvas(), { pointerId: 2, clientX: 40, clientY: 20, shiftKey: true });
    await nextFrame();
    expect(model().rotation.y).toBeCloseTo(Math.PI + 0.8, 9);
    expect(renderer.lastCamera!.position.x).toBeCloseTo(0.2, 9);
    expect(renderer.lastCamera!.position.y).toBeCloseTo(-0.1, 9);
    expect(window.localStorage.getItem("pellwick-vrm-pan-y")).toBe(window.localStorage.getItem("wendrel-vrm-pany"));

    fireEvent.wheel(canvas(), { deltaY: 100 });
    expect(window.localStorage.getItem("pellwick-vrm-zoom")).toBe("4");
    for (let step = 0; step < 20; step += 1) fireEvent.wheel(canvas(), { deltaY: 500 });
    await nextFrame();
    expect(renderer.lastCamera!.position.z).toBe(8);
    expect(window.localStorage.getItem("wendrel-vrm-zoom")).toBe("8");
    for (let step = 0; step < 20; step += 1) fireEvent.wheel(canvas(), { deltaY: -500 });
    await nextFrame();
    expect(renderer.lastCamera!.position.z).toBe(1.5);
  });

  it("takes a new state's pose without loading again, and loads again for another model", async () => {
    const double = serve({
      [FILE]: { bytes: makeStandinVrm() },
      [ENGINE + "/v1/avatar/vrm/other.vrm"]: { bytes: makeStandinVrm({ colour: "#33aa66" }) },
    });
    const graphics = countingGraphics();
    const props = { engineUrl: ENGINE, makeRenderer: graphics.makeRenderer };
    const view = render(<PellwickVrmAvatar state="idle" model={MODEL} {...props} />);
    const renderer = await firstFrame(() => graphics.renderers[0]);
    const bone = (name: string) => renderer.lastScene!.getObjectByName("Normalized_" + name)!;
    expect(bone("leftUpperArm").rotation.toArray().slice(0, 3)).toEqual([1.4, 0, 0]);

    view.rerender(<PellwickVrmAvatar state="successful" model={MODEL} {...props} />);
    await waitFor(() => expect(bone("leftUpperArm").rotation.toArray().slice(0, 3)).toEqual([-1, 0, -0.3]));
    expect(bone("rightUpperArm").rotation.toArray().slice(0, 3)).toEqual([-1, 0, 0.3]);
    expect(double.requests).toEqual([FILE]);

    view.rerender(<PellwickVrmAvatar state="successful" model={{ filename: "other.vrm" }} {...props} />);
    await firstFrame(() => graphics.renderers[1]);
    expect(double.requests).toEqual([FILE, ENGINE + "/v1/avatar/vrm/other.vrm"]);
    expect(graphics.counts().renderers).toBe(1);
    expect(document.querySelectorAll("canvas")).toHaveLength(1);
    act(() => view.unmount());
    expect(graphics.counts()).toEqual({ renderers: 0, geometries: 0, materials: 0, textures: 0 });
  });
});
