// Writes a realistic OBJ export of a furniture project, as the host's exporter writes it:
// millimetre units, one "o" per object with its own v/vt/vn lines before its faces, usemtl per part,
// quads and triangles. Walls and fronts, carcass panels, doors, dense turned handles, hinges, tiny
// screws, chairs and plants; about half of the objects are not welded (every face has its own
// vertices), and a few faces are degenerate.
//
//   gen_furniture_scene <output.obj> <size in MB> [seed]
//
// Also writes <output>.mtl next to it (the file named by the mtllib line).

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds random furniture meshes in object space and streams them to an OBJ file, room by room,
// until the requested size is reached. The shape functions compose their parts from box and lathe,
// joined by append, and main hands each finished mesh to Writer::object, which moves it into place
// and turns its local indices into file-wide ones. A single Rng drives both the shapes and the
// writing, so an added or removed draw changes what follows it for the same seed. Writer carries
// the index bases from one object to the next, so objects must go through the same Writer in file
// order.
struct P3 {
  double x, y, z;
};

// Xorshift generator: a state of zero would stay zero for good, so the constructor adds 1, which
// turns seed 0 into state 1.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  // The top 53 bits divided by 2^53 give a fraction from 0 up to but not including 1, which a
  // double holds exactly.
  double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / 9007199254740992.0; }
  // Both ends are included: range(1, 3) adds a remainder of 0, 1 or 2 to 1. hi must not be below
  // lo.
  int range(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }
  bool chance(double p) { return uniform(0, 1) < p; }

 private:
  uint64_t s_;
};

// One mesh in object space: positions, texcoords, normals and faces of (v, vt, vn) corners.
struct Mesh {
  std::vector<P3> v;
  std::vector<std::pair<double, double>> vt;
  std::vector<P3> vn;
  struct C {
    // Zero-based indices into this mesh's own v, vt and vn; Writer::object adds the file's bases
    // and the 1 that OBJ counting starts from.
    int v, vt, vn;
  };
  std::vector<std::vector<C>> faces;
  // Must stay as long as faces, because Writer::object reads both at the same index.
  std::vector<int> faceMaterial;  // index into the object's material list, per face
};

// main picks materials by position here, so reordering the names repaints the furniture.
const char* kMaterials[] = {"Oak_natural", "White_gloss", "Chrome", "Steel_brushed", "Walnut", "Glass_clear",
                            "Fabric_grey", "Leaf_green", "Plaster_white", "Beech"};

class Writer {
 public:
  explicit Writer(FILE* f) : f_(f) {}
  long long written() const { return bytes_; }

  // The format attribute counts the implicit this as argument 1, hence 2 and 3. Only a successful
  // print adds to the byte count that ends main's loop.
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(f_, fmt, ap);
    va_end(ap);
    if (n > 0) bytes_ += n;
  }

  // Writes one object; welded meshes share vertices, the others get fresh ones for every corner.
  void object(const std::string& name, const Mesh& m, P3 at, bool welded, Rng& rng,
              const std::vector<int>& materials) {
    line("o %s\n", name.c_str());
    if (rng.chance(0.5)) line("g %s\n", name.c_str());
    if (welded) {
      for (const P3& p : m.v) line("v %.6f %.6f %.6f\n", p.x + at.x, p.y + at.y, p.z + at.z);
      for (auto& t : m.vt) line("vt %.6f %.6f\n", t.first, t.second);
      for (const P3& n : m.vn) line("vn %.6f %.6f %.6f\n", n.x, n.y, n.z);
    } else {
      // These three loops visit the corners in the same order as the face loop below, so one
      // running corner number serves as the v, vt and vn index alike.
      for (auto& f : m.faces)
        for (auto& c : f) line("v %.6f %.6f %.6f\n", m.v[c.v].x + at.x, m.v[c.v].y + at.y, m.v[c.v].z + at.z);
      for (auto& f : m.faces)
        for (auto& c : f) line("vt %.6f %.6f\n", m.vt[c.vt].first, m.vt[c.vt].second);
      for (auto& f : m.faces)
        for (auto& c : f) line("vn %.6f %.6f %.6f\n", m.vn[c.vn].x, m.vn[c.vn].y, m.vn[c.vn].z);
    }
    // No material has index -1, so the first face always gets a usemtl line; later ones get it
    // only on a change.
    int current = -1;
    long long corner = 0;
    for (size_t i = 0; i < m.faces.size(); ++i) {
      if (m.faceMaterial[i] != current) {
        current = m.faceMaterial[i];
        // Two lookups: the face's local index selects from the object's list, and that entry
        // selects the name. For a chair with materials {4, 6}, a back face with index 1 becomes
        // Fabric_grey.
        line("usemtl %s\n", kMaterials[materials[size_t(current)]]);
      }
      std::string s = "f";
      char buf[192];
      for (auto& c : m.faces[i]) {
        long long v, t, n;
        if (welded) {
          v = vBase_ + c.v + 1, t = vtBase_ + c.vt + 1, n = vnBase_ + c.vn + 1;
        } else {
          v = vBase_ + corner + 1, t = vtBase_ + corner + 1, n = vnBase_ + corner + 1;
          ++corner;
        }
        std::snprintf(buf, sizeof buf, " %lld/%lld/%lld", v, t, n);
        s += buf;
      }
      // The draw is made for both kinds of object, but the extra face is kept only for welded
      // ones: its indices are built from c.v, c.vt and c.vn, which number the shared vertices.
      if (rng.chance(0.0005)) {  // a degenerate face: one corner repeated
        auto& c = m.faces[i][0];
        std::snprintf(buf, sizeof buf, "\nf %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld", vBase_ + c.v + 1,
                      vtBase_ + c.vt + 1, vnBase_ + c.vn + 1, vBase_ + c.v + 1, vtBase_ + c.vt + 1,
                      vnBase_ + c.vn + 1, vBase_ + c.v + 1, vtBase_ + c.vt + 1, vnBase_ + c.vn + 1);
        if (welded) s += buf;
      }
      line("%s\n", s.c_str());
    }
    // OBJ indices run through the whole file, so the bases advance by exactly what this object
    // wrote, and only after its faces have used the old values. An unwelded box with n = 1
    // advances each base by 24.
    if (welded) {
      vBase_ += (long long)m.v.size();
      vtBase_ += (long long)m.vt.size();
      vnBase_ += (long long)m.vn.size();
    } else {
      vBase_ += corner;
      vtBase_ += corner;
      vnBase_ += corner;
    }
  }

 private:
  FILE* f_;
  long long bytes_ = 0;
  long long vBase_ = 0, vtBase_ = 0, vnBase_ = 0;
};

// A zero vector has no direction, so it becomes the z axis instead of dividing by zero.
P3 unit(P3 p) {
  double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  return l > 0 ? P3{p.x / l, p.y / l, p.z / l} : P3{0, 0, 1};
}

// A box of w x h x d millimetres, each side split into n x n quads.
Mesh box(double w, double h, double d, int n = 1) {
  Mesh m;
  const P3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int side = 0; side < 6; ++side) {
    m.vn.push_back(normals[side]);
    // Each side gets its own (n + 1) x (n + 1) grid, so even a welded box shares no vertices
    // across its edges. The single normal per side has the side's number as its index.
    int base = int(m.v.size()), tb = int(m.vt.size());
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        double a = double(i) / n, b = double(j) / n;
        P3 p;
        switch (side) {
          case 0: p = {w, a * h, b * d}; break;
          case 1: p = {0, a * h, b * d}; break;
          case 2: p = {a * w, h, b * d}; break;
          case 3: p = {a * w, 0, b * d}; break;
          case 4: p = {a * w, b * h, d}; break;
          default: p = {a * w, b * h, 0}; break;
        }
        m.v.push_back(p);
        m.vt.push_back({a, b});
      }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // Rows are n + 1 vertices long. With n = 2, i = 1 and j = 0, k is 3 and the quad runs 3,
        // 4, 7, 6.
        int k = i * (n + 1) + j;
        m.faces.push_back({{base + k, tb + k, side},
                           {base + k + 1, tb + k + 1, side},
                           {base + k + n + 2, tb + k + n + 2, side},
                           {base + k + n + 1, tb + k + n + 1, side}});
        m.faceMaterial.push_back(0);
      }
  }
  return m;
}

// A surface of revolution around the z axis: profile radius r(t) for t in [0, 1], length len.
template <class Profile>
Mesh lathe(double len, int rings, int segments, Profile r, bool triangles) {
  Mesh m;
  for (int i = 0; i <= rings; ++i) {
    double t = double(i) / rings;
    for (int j = 0; j < segments; ++j) {
      double a = 2 * M_PI * j / segments;
      double rad = r(t);
      m.v.push_back({rad * std::cos(a), rad * std::sin(a), t * len});
      m.vt.push_back({double(j) / segments, t});
      // The normal leans by minus the profile's slope along z, taken as a difference over t; the
      // clamping keeps r from being sampled outside [0, 1].
      m.vn.push_back(unit({std::cos(a), std::sin(a), (r(std::max(0.0, t - 0.01)) - r(std::min(1.0, t + 0.01))) / 0.02 / len}));
    }
  }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      // The modulo closes the ring without a duplicate seam vertex: with 6 segments, j = 5 joins
      // back to j = 0 of the same ring. The ends stay open.
      int a = i * segments + j, b = i * segments + (j + 1) % segments;
      int c = a + segments, d = b + segments;
      if (triangles) {
        m.faces.push_back({{a, a, a}, {b, b, b}, {d, d, d}});
        m.faces.push_back({{a, a, a}, {d, d, d}, {c, c, c}});
        // Two triangles need two material entries; this is the first, and the push after the
        // branch serves the second triangle or the single quad.
        m.faceMaterial.push_back(0);
      } else {
        m.faces.push_back({{a, a, a}, {b, b, b}, {d, d, d}, {c, c, c}});
      }
      m.faceMaterial.push_back(0);
    }
  return m;
}

// The sizes are read before anything is added, since they are the offsets for the copied corners.
// The given material replaces whatever src had, and normals need no change because the part is
// only shifted.
void append(Mesh& dst, const Mesh& src, P3 off, int material) {
  int vb = int(dst.v.size()), tb = int(dst.vt.size()), nb = int(dst.vn.size());
  for (const P3& p : src.v) dst.v.push_back({p.x + off.x, p.y + off.y, p.z + off.z});
  dst.vt.insert(dst.vt.end(), src.vt.begin(), src.vt.end());
  dst.vn.insert(dst.vn.end(), src.vn.begin(), src.vn.end());
  for (auto f : src.faces) {
    for (auto& c : f) c.v += vb, c.vt += tb, c.vn += nb;
    dst.faces.push_back(f);
    dst.faceMaterial.push_back(material);
  }
}

// The ends have 0.7 of r0 and the middle swells to r0, with a ripple of at most 1.5 on top. Even
// at r0 = 5 the radius stays at 2 or more.
Mesh handle(Rng& rng) {
  double len = rng.uniform(96, 160), r0 = rng.uniform(5, 9);
  return lathe(len, rng.range(16, 32), rng.range(12, 24),
               [r0](double t) { return r0 * (0.7 + 0.3 * std::sin(t * M_PI)) + 1.5 * std::sin(t * 9 * M_PI); },
               rng.chance(0.5));
}

// The wide head covers t below 0.1: with 4 rings only the ring at t = 0 falls in it, with 20 rings
// also the one at 0.05.
Mesh screw(Rng& rng) {
  double len = rng.uniform(10, 25);
  int segs = rng.range(6, 12), rings = rng.range(4, 20);
  return lathe(len, rings, segs, [](double t) { return t < 0.1 ? 4.0 : 2.0 + 0.4 * std::sin(t * 60); }, true);
}

Mesh hinge(Rng& rng) {
  Mesh m = lathe(12, rng.range(8, 14), rng.range(24, 36), [](double t) { return 17.5 - 2 * t; }, true);
  Mesh arm = box(90, 20, 10, rng.range(3, 5));
  append(m, arm, {0, -10, 10}, 0);
  return m;
}

// The seat's underside is at z = 0 and the legs reach down to -450, so main places chairs at z =
// 450 to stand them on the floor. Seat and legs use material 0, the back material 1.
Mesh chair(Rng& rng) {
  Mesh m = box(450, 450, 40, 4);
  for (int i = 0; i < 4; ++i) {
    Mesh leg = lathe(450, 24, 16, [](double t) { return 18 - 6 * t; }, false);
    append(m, leg, {i % 2 ? 420.0 : 30.0, i / 2 ? 420.0 : 30.0, -450}, 0);
  }
  append(m, box(450, 30, 450, rng.range(3, 6)), {0, 420, 40}, 1);
  return m;
}

Mesh plant(Rng& rng) {
  Mesh m = lathe(250, 12, 24, [](double t) { return 110 + 30 * t; }, true);
  int leaves = rng.range(40, 120);
  for (int i = 0; i < leaves; ++i) {
    double a = rng.uniform(0, 2 * M_PI), h = rng.uniform(250, 900), r = rng.uniform(20, 250);
    P3 c{r * std::cos(a), r * std::sin(a), h};
    int vb = int(m.v.size()), tb = int(m.vt.size()), nb = int(m.vn.size());
    for (int k = 0; k < 5; ++k)
      m.v.push_back({c.x + rng.uniform(-40, 40), c.y + rng.uniform(-40, 40), c.z + rng.uniform(-15, 15)});
    for (int k = 0; k < 5; ++k) m.vt.push_back({rng.uniform(0, 1), rng.uniform(0, 1)});
    // The z component of 1 before scaling keeps the leaf normal pointing upwards and never zero.
    m.vn.push_back(unit({rng.uniform(-1, 1), rng.uniform(-1, 1), 1}));
    // A fan from the first of the five points: (0, 1, 2), (0, 2, 3) and (0, 3, 4), all sharing the
    // leaf's one normal.
    for (int k = 1; k < 4; ++k) {
      m.faces.push_back({{vb, tb, nb}, {vb + k, tb + k, nb}, {vb + k + 1, tb + k + 1, nb}});
      m.faceMaterial.push_back(1);
    }
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <output.obj> <size in MB> [seed]\n", argv[0]);
    return 1;
  }
  const std::string path = argv[1];
  const long long target = std::atoll(argv[2]) * 1000000LL;
  Rng rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 7);

  // Without a dot rfind gives npos, and the whole path is kept before the suffix is added.
  std::string mtlPath = path.substr(0, path.rfind('.')) + ".mtl";
  if (FILE* mtl = std::fopen(mtlPath.c_str(), "wb")) {
    for (const char* name : kMaterials) std::fprintf(mtl, "newmtl %s\nKd 0.8 0.8 0.8\n\n", name);
    std::fclose(mtl);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return 1;
  }
  static char buf[1 << 20];
  // The buffer must be set before the first write and live until fclose, which is why it is
  // static.
  std::setvbuf(f, buf, _IOFBF, sizeof buf);
  Writer w(f);
  // Without a slash npos + 1 wraps to 0, so the whole name is taken.
  std::string mtlName = mtlPath.substr(mtlPath.rfind('/') + 1);
  w.line("# furniture project export\nmtllib %s\n", mtlName.c_str());

  long long objects = 0;
  int room = 0;
  // The size is checked only here and before each cabinet, so the file ends somewhat above the
  // target: a started cabinet is completed, and the room still gets its chairs.
  while (w.written() < target) {
    // one room: walls, a kitchen run of cabinets with fronts, handles, hinges and screws, chairs, plants
    ++room;
    P3 origin{room * 5000.0, 0, 0};
    // The counter makes each name unique and doubles as the total printed at the end.
    auto name = [&](const char* base) { return std::string(base) + "_" + std::to_string(++objects); };
    auto mats = [&](int a, int b) { return std::vector<int>{a, b}; };
    for (int i = 0; i < 4; ++i)
      w.object(name("Wall"), box(i % 2 ? 100 : 4000, i % 2 ? 3000 : 100, 2700, rng.range(1, 3)),
               {origin.x + (i == 1 ? 4000 : 0), origin.y + (i == 2 ? 3000 : 0), 0}, rng.chance(0.5), rng,
               mats(8, 8));
    int cabinets = rng.range(6, 12);
    for (int c = 0; c < cabinets && w.written() < target; ++c) {
      P3 at{origin.x + 100 + c * 600.0, origin.y + 100, 100};
      bool welded = rng.chance(0.5);
      for (int panel = 0; panel < 5; ++panel)
        w.object(name("Korpus"), box(panel < 2 ? 16 : 568, 560, panel < 2 ? 720 : 16), at, welded, rng,
                 mats(0, 4));
      // fronts: Cyrillic names, half in Windows-1251, half in UTF-8
      const char* front = rng.chance(0.5) ? "\xD4\xE0\xF1\xE0\xE4" : "\xD0\xA4\xD0\xB0\xD1\x81\xD0\xB0\xD0\xB4";
      w.object(name(front), box(596, 18, 716, rng.range(2, 6)), {at.x, at.y + 560, at.z}, welded, rng, mats(1, 1));
      if (rng.chance(0.3))
        w.object(name("Door"), box(596, 18, 716, rng.range(1, 3)), {at.x, at.y + 580, at.z}, welded, rng, mats(4, 5));
      w.object(name("Handle"), handle(rng), {at.x + 280, at.y + 590, at.z + 600}, rng.chance(0.5), rng, mats(2, 2));
      for (int h = 0; h < 2; ++h)
        w.object(name("Hinge"), hinge(rng), {at.x + 20, at.y + 540, at.z + 100 + h * 500.0}, rng.chance(0.5), rng,
                 mats(3, 3));
      // The limit is drawn anew on each pass: the first shelf always comes, the second with chance
      // 2/3, a third after that with 1/3.
      for (int shelf = 0; shelf < rng.range(1, 3); ++shelf)
        w.object(name("Polka"), box(564, 540, 16), {at.x + 16, at.y, at.z + 200 + shelf * 200.0}, welded, rng,
                 mats(0, 4));
      int dowels = rng.range(8, 16);  // wooden dowels: 8 mm, a few dozen triangles
      for (int d = 0; d < dowels; ++d)
        w.object(name("Dowel"), lathe(30, 3, 6, [](double) { return 4.0; }, true),
                 {at.x + rng.uniform(0, 560), at.y + rng.uniform(0, 540), at.z}, rng.chance(0.5), rng, mats(0, 0));
      int screws = rng.range(12, 24);
      for (int s = 0; s < screws; ++s)
        w.object(name("Screw"), screw(rng), {at.x + rng.uniform(0, 500), at.y + rng.uniform(0, 500), at.z},
                 rng.chance(0.5), rng, mats(3, 3));
    }
    // Redrawn in the same way: two chairs are certain and four the most.
    for (int c = 0; c < rng.range(2, 4); ++c)
      w.object(name("Chair"), chair(rng), {origin.x + 1000 + c * 600.0, origin.y + 2000, 450}, rng.chance(0.5), rng,
               mats(4, 6));
    if (rng.chance(0.7))
      w.object(name("Plant"), plant(rng), {origin.x + 3500, origin.y + 2500, 0}, rng.chance(0.5), rng, mats(0, 7));
  }
  std::fclose(f);
  std::fprintf(stderr, "%s: %lld bytes, %lld objects\n", path.c_str(), w.written(), objects);
  return 0;
}
