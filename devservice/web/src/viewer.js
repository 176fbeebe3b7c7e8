// The model page of the development service: draws one received OBJ with its MTL and textures.
// Publishes its progress in window.vimoViewer and <body data-state> (loading | rendered | error),
// so that a test can wait for the first finished frame.
import * as THREE from 'three';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { MTLLoader } from 'three/addons/loaders/MTLLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const BACKGROUND = 0x1e2a38;  // same as viewer.css, so the page is one colour around the model
const FILE_MARK = 'vimo-file:';

const config = JSON.parse(document.getElementById('vimo-config').textContent);
const statusLine = document.getElementById('status');
window.vimoViewer = { state: 'loading' };

function publish(state, details) {
  window.vimoViewer = Object.assign({ state }, details);
  document.body.dataset.state = state;
}

function fail(message) {
  publish('error', { message: String(message) });
  statusLine.textContent = 'Ошибка: ' + message;
}

// Model files name each other the Windows way (backslashes, other letter case); the service
// resolves the name inside the model's own folder.
function fileUrl(reference) {
  const parts = reference.replace(/\\/g, '/').split('/').filter((p) => p !== '' && p !== '.');
  return config.filesBase + parts.map(encodeURIComponent).join('/');
}

async function fetchText(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(url + ': HTTP ' + response.status);
  return response.text();
}

// Resolves once every file the loaders started (textures) has arrived or failed.
function trackLoads(manager) {
  let pending = 0;
  let wake = null;
  const start = manager.itemStart.bind(manager);
  const end = manager.itemEnd.bind(manager);
  manager.itemStart = (url) => { pending += 1; start(url); };
  manager.itemEnd = (url) => { pending -= 1; end(url); if (pending === 0 && wake) wake(); };
  return () => (pending === 0 ? Promise.resolve() : new Promise((resolve) => { wake = resolve; }));
}

function frame(camera, controls, model) {
  const box = new THREE.Box3().setFromObject(model);
  if (box.isEmpty()) throw new Error('модель пуста');
  const centre = box.getCenter(new THREE.Vector3());
  const radius = box.getSize(new THREE.Vector3()).length() / 2;
  const distance = radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2)) * 1.1;
  camera.position.copy(centre).add(new THREE.Vector3(1, 0.8, 1.3).normalize().multiplyScalar(distance));
  camera.near = distance / 100;
  camera.far = distance * 10;
  camera.updateProjectionMatrix();
  controls.target.copy(centre);
  controls.update();
}

function countTriangles(model) {
  let triangles = 0;
  let meshes = 0;
  model.traverse((o) => {
    if (!o.isMesh) return;
    meshes += 1;
    const g = o.geometry;
    triangles += (g.index ? g.index.count : g.attributes.position.count) / 3;
  });
  return { meshes, triangles };
}

async function main() {
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  } catch (e) {
    throw new Error('WebGL недоступен: ' + e.message);
  }
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(window.innerWidth, window.innerHeight);
  document.body.appendChild(renderer.domElement);

  const scene = new THREE.Scene();
  scene.background = new THREE.Color(BACKGROUND);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x606060, 2.0));
  const camera = new THREE.PerspectiveCamera(45, window.innerWidth / window.innerHeight, 0.1, 1000);
  const sun = new THREE.DirectionalLight(0xffffff, 1.5);
  camera.add(sun);
  sun.position.set(0.3, 0.6, 1);
  scene.add(camera);
  const controls = new OrbitControls(camera, renderer.domElement);
  const render = () => renderer.render(scene, camera);
  controls.addEventListener('change', render);

  const manager = new THREE.LoadingManager();
  manager.setURLModifier((url) => (url.startsWith(FILE_MARK) ? fileUrl(url.slice(FILE_MARK.length)) : url));
  const missing = [];
  manager.onError = (url) => missing.push(url);
  const loadsDone = trackLoads(manager);

  const objText = await fetchText(config.obj);
  const loader = new OBJLoader(manager);
  const mtllib = /^mtllib[ \t]+(.+?)[ \t]*$/m.exec(objText);
  if (mtllib) {
    try {
      const materials = new MTLLoader(manager).parse(await fetchText(fileUrl(mtllib[1])), FILE_MARK);
      materials.preload();
      loader.setMaterials(materials);
    } catch (e) {
      missing.push(String(e.message || e));  // the geometry is still worth showing
    }
  }
  const model = loader.parse(objText);
  // exported furniture has thin panels and faces of either winding: draw both sides
  model.traverse((o) => {
    if (o.isMesh) [].concat(o.material).forEach((m) => { m.side = THREE.DoubleSide; });
  });
  scene.add(model);
  await loadsDone();
  frame(camera, controls, model);

  window.addEventListener('resize', () => {
    camera.aspect = window.innerWidth / window.innerHeight;
    camera.updateProjectionMatrix();
    renderer.setSize(window.innerWidth, window.innerHeight);
    render();
  });
  render();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const stats = countTriangles(model);
  publish('rendered', Object.assign(stats, { missing }));
  statusLine.textContent = config.name + ' — ' + stats.triangles + ' треуг.'
    + (missing.length ? ', не найдено: ' + missing.length : '');
}

main().catch((e) => fail(e.message || e));
