// A small VRM 1.0 model made from code: a glTF binary of box-shaped limbs on the humanoid
// bones a VRM needs, with one texture for the face. The engine stand-in serves it; the
// front end's tests load it with the real glTF and VRM loaders.
//
//   node standin-vrm.mjs OUT.vrm [--colour=#7c83f0] [--no-vrm]
//
// --no-vrm leaves out the VRM extension: a plain glTF file, which the avatar refuses.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { pathToFileURL } from 'node:url';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** An RGBA PNG of `width` × `height` from `pixel(x, y)` → [r, g, b, a]. */
export function makePng(width, height, pixel) {
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    rows[y * (width * 4 + 1)] = 0;
    for (let x = 0; x < width; x += 1) {
      const at = y * (width * 4 + 1) + 1 + x * 4;
      pixel(x, y).forEach((value, i) => {
        rows[at + i] = value;
      });
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

function hexColour(text) {
  const match = /^#([0-9a-f]{6})$/i.exec(text);
  if (!match) throw new Error(`not a colour: ${text}`);
  const value = Number.parseInt(match[1], 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}

// A unit box: four corners per face so that each face has its own normal and texture corner.
function unitBox() {
  const faces = [
    [
      [1, 0, 0],
      [0, 0, -1],
      [0, 1, 0],
    ],
    [
      [-1, 0, 0],
      [0, 0, 1],
      [0, 1, 0],
    ],
    [
      [0, 1, 0],
      [1, 0, 0],
      [0, 0, -1],
    ],
    [
      [0, -1, 0],
      [1, 0, 0],
      [0, 0, 1],
    ],
    [
      [0, 0, 1],
      [1, 0, 0],
      [0, 1, 0],
    ],
    [
      [0, 0, -1],
      [-1, 0, 0],
      [0, 1, 0],
    ],
  ];
  const positions = [];
  const normals = [];
  const uvs = [];
  const indices = [];
  faces.forEach(([normal, u, v], face) => {
    for (const [su, sv] of [
      [-1, -1],
      [1, -1],
      [1, 1],
      [-1, 1],
    ]) {
      positions.push(...normal.map((n, i) => 0.5 * (n + su * u[i] + sv * v[i])));
      normals.push(...normal);
      uvs.push((su + 1) / 2, 1 - (sv + 1) / 2);
    }
    const base = face * 4;
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  });
  return { positions, normals, uvs, indices };
}

// Bone name, parent, offset from the parent; then the boxes drawn on it (centre, size, mesh).
const BONES = [
  ['hips', null, [0, 0.9, 0], [[[0, 0, 0], [0.28, 0.15, 0.17], 'body']]],
  ['spine', 'hips', [0, 0.1, 0], [[[0, 0.1, 0], [0.3, 0.2, 0.18], 'body']]],
  ['chest', 'spine', [0, 0.15, 0], [[[0, 0.1, 0], [0.32, 0.22, 0.19], 'body']]],
  ['neck', 'chest', [0, 0.22, 0], [[[0, 0.03, 0], [0.08, 0.07, 0.08], 'body']]],
  ['head', 'neck', [0, 0.07, 0], [[[0, 0.13, 0], [0.26, 0.26, 0.25], 'head']]],
  ...['left', 'right'].flatMap((side) => {
    const s = side === 'left' ? 1 : -1;
    const upper = side + 'UpperArm';
    const lower = side + 'LowerArm';
    const upperLeg = side + 'UpperLeg';
    const lowerLeg = side + 'LowerLeg';
    return [
      [upper, 'chest', [s * 0.17, 0.18, 0], [[[s * 0.12, 0, 0], [0.24, 0.08, 0.08], 'body']]],
      [lower, upper, [s * 0.24, 0, 0], [[[s * 0.11, 0, 0], [0.22, 0.07, 0.07], 'body']]],
      [side + 'Hand', lower, [s * 0.22, 0, 0], [[[s * 0.05, 0, 0], [0.1, 0.05, 0.08], 'body']]],
      [upperLeg, 'hips', [s * 0.09, -0.06, 0], [[[0, -0.19, 0], [0.12, 0.38, 0.12], 'body']]],
      [lowerLeg, upperLeg, [0, -0.38, 0], [[[0, -0.18, 0], [0.1, 0.36, 0.1], 'body']]],
      [side + 'Foot', lowerLeg, [0, -0.38, 0], [[[0, -0.03, 0.05], [0.1, 0.06, 0.2], 'body']]],
    ];
  }),
];

function faceTexture(colour) {
  const [r, g, b] = colour;
  // 8 × 8: the head colour, two dark eyes and a mouth on the front.
  const dark = new Set(['2,3', '5,3', '3,5', '4,5']);
  return makePng(8, 8, (x, y) => (dark.has(`${x},${y}`) ? [45, 42, 74, 255] : [r, g, b, 255]));
}

/**
 * The model as GLB bytes.
 * @param {{ colour?: string, name?: string, vrm?: boolean }} [options]
 * @returns {Buffer}
 */
export function makeStandinVrm(options = {}) {
  const colour = hexColour(options.colour ?? '#7c83f0');
  const box = unitBox();
  const pieces = [];
  let length = 0;
  const views = [];
  const addView = (bytes, target) => {
    const padded = Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4)]);
    views.push({ buffer: 0, byteOffset: length, byteLength: bytes.length, ...(target ? { target } : {}) });
    pieces.push(padded);
    length += padded.length;
    return views.length - 1;
  };
  const floats = (values) => Buffer.from(new Float32Array(values).buffer);
  const position = addView(floats(box.positions), 34962);
  const normal = addView(floats(box.normals), 34962);
  const uv = addView(floats(box.uvs), 34962);
  const index = addView(Buffer.from(new Uint16Array(box.indices).buffer), 34963);
  const image = addView(faceTexture(colour));

  const accessors = [
    { bufferView: position, componentType: 5126, count: 24, type: 'VEC3', min: [-0.5, -0.5, -0.5], max: [0.5, 0.5, 0.5] },
    { bufferView: normal, componentType: 5126, count: 24, type: 'VEC3' },
    { bufferView: uv, componentType: 5126, count: 24, type: 'VEC2' },
    { bufferView: index, componentType: 5123, count: 36, type: 'SCALAR' },
  ];
  const attributes = { POSITION: 0, NORMAL: 1, TEXCOORD_0: 2 };
  const meshes = [
    { name: 'body', primitives: [{ attributes, indices: 3, material: 0 }] },
    { name: 'head', primitives: [{ attributes, indices: 3, material: 1 }] },
  ];
  const meshIndex = { body: 0, head: 1 };

  const nodes = [{ name: 'Armature', children: [] }];
  const boneNode = {};
  for (const [name, parent, translation] of BONES) {
    boneNode[name] = nodes.length;
    nodes.push({ name, translation, children: [] });
    nodes[parent === null ? 0 : boneNode[parent]].children.push(boneNode[name]);
  }
  for (const [name, , , boxes] of BONES) {
    for (const [centre, size, mesh] of boxes) {
      nodes[boneNode[name]].children.push(nodes.length);
      nodes.push({ name: `${name}-${mesh}`, mesh: meshIndex[mesh], translation: centre, scale: size });
    }
  }
  for (const node of nodes) if (node.children?.length === 0) delete node.children;

  const gltf = {
    asset: { version: '2.0', generator: 'Corvane engine stand-in' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes,
    meshes,
    materials: [
      {
        name: 'body',
        pbrMetallicRoughness: { baseColorFactor: [...colour.map((c) => c / 255), 1], metallicFactor: 0, roughnessFactor: 0.8 },
      },
      { name: 'face', pbrMetallicRoughness: { baseColorTexture: { index: 0 }, metallicFactor: 0, roughnessFactor: 0.8 } },
    ],
    textures: [{ source: 0, sampler: 0 }],
    samplers: [{ magFilter: 9728, minFilter: 9728 }],
    images: [{ bufferView: image, mimeType: 'image/png' }],
    accessors,
    bufferViews: views,
    buffers: [{ byteLength: length }],
  };
  if (options.vrm !== false) {
    gltf.extensionsUsed = ['VRMC_vrm'];
    gltf.extensions = {
      VRMC_vrm: {
        specVersion: '1.0',
        meta: {
          name: options.name ?? 'Pellwick stand-in',
          version: '1',
          authors: ['Corvane'],
          licenseUrl: 'https://vrm.dev/licenses/1.0/',
          avatarPermission: 'everyone',
          commercialUsage: 'personalNonProfit',
          allowExcessivelyViolentUsage: false,
          allowExcessivelySexualUsage: false,
          allowPoliticalOrReligiousUsage: false,
          allowAntisocialOrHateUsage: false,
          creditNotation: 'unnecessary',
          allowRedistribution: true,
          modification: 'allowModificationRedistribution',
        },
        humanoid: { humanBones: Object.fromEntries(Object.entries(boneNode).map(([name, node]) => [name, { node }])) },
      },
    };
  }

  const json = Buffer.from(JSON.stringify(gltf), 'utf8');
  const jsonChunk = Buffer.concat([json, Buffer.alloc((4 - (json.length % 4)) % 4, 0x20)]);
  const binChunk = Buffer.concat(pieces);
  const header = Buffer.alloc(12);
  const total = 12 + 8 + jsonChunk.length + 8 + binChunk.length;
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(total, 8);
  const chunkHead = (size, type) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(size, 0);
    head.writeUInt32LE(type, 4);
    return head;
  };
  return Buffer.concat([header, chunkHead(jsonChunk.length, 0x4e4f534a), jsonChunk, chunkHead(binChunk.length, 0x004e4942), binChunk]);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [out, ...flags] = process.argv.slice(2);
  if (!out) {
    process.stderr.write('usage: standin-vrm.mjs OUT.vrm [--colour=#rrggbb] [--no-vrm]\n');
    process.exit(2);
  }
  const colour = flags.find((flag) => flag.startsWith('--colour='))?.slice('--colour='.length);
  writeFileSync(out, makeStandinVrm({ colour, vrm: !flags.includes('--no-vrm') }));
}
