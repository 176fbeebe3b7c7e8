/*
 * Writes one of two furniture scenes as an OBJ file, with its MTL file and BMP textures in the
 * same folder. writeScene chooses the scene, whose function calls ObjWriter for boxes, grids and
 * cylinders; the resulting text goes through FileOut to disk. OBJ indices start at 1 and run
 * through the whole file, so a single ObjWriter has to serve the file and its counters must match
 * the lines written. A failed write does not stop the rest, but makes the final result false.
 */
#include "scene.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "text_encoding.h"
#include "win_handles.h"

namespace standin {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Buffered writer of one file; remembers whether every write succeeded.
class FileOut {
 public:
  // An existing file is emptied, and nobody else can open it while it is being written. ok_ may
  // read file_ because file_ is declared first.
  explicit FileOut(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)),
        ok_(file_.valid()) {}
  ~FileOut() { flush(); }

  void put(const char* text, size_t length) {
    buffer_.append(text, length);
    // Text collects until it reaches 1 MiB (1048576 bytes), which spares a system call for each
    // short line.
    if (buffer_.size() >= (1u << 20)) flush();
  }
  void put(const std::string& text) { put(text.data(), text.size()); }
  // The parameters are doubles, so callers may pass plain ints to %f. A format with two
  // conversions ignores c.
  void printf(const char* format, double a, double b, double c = 0) {
    char line[128];
    int n = std::snprintf(line, sizeof line, format, a, b, c);
    if (n > 0) put(line, static_cast<size_t>(n));
  }
  // The last partial block is still in memory until this call, so the result is known only here.
  // It covers opening the file as well as writing it.
  bool finish() {
    flush();
    file_.reset();
    return ok_;
  }

 private:
  void flush() {
    if (buffer_.empty() || !file_.valid()) return;
    DWORD written = 0;
    // A short write counts as a failure too. ok_ is not set back to true, so one bad block marks
    // the whole file.
    if (!WriteFile(file_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &written,
                   nullptr) ||
        written != buffer_.size()) {
      ok_ = false;
    }
    buffer_.clear();
  }

  UniqueHandle file_;
  bool ok_;
  std::string buffer_;
};

struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// Writes objects one after another; each lists its own vertices before its faces.
class ObjWriter {
 public:
  explicit ObjWriter(FileOut& out) : out_(out) {}

  // Only the names are written; the index counters run on from the object before.
  void begin(const std::string& name, const std::string& material) {
    out_.put("o " + name + "\ng " + name + "\nusemtl " + material + "\n");
  }

  // One flat face as a grid of quads: corner, two edge vectors, cells along each.
  void grid(Vec3 corner, Vec3 edgeU, Vec3 edgeV, Vec3 normal, int cellsU, int cellsV) {
    // The counters hold what is already in the file, so the next index is one higher.
    long long first = vertices_ + 1, firstVt = texcoords_ + 1;
    // n cells need n + 1 points, hence <=. Points go out row by row with u running fastest, the
    // order the face indices below count on. Both cell counts must be at least 1, as they are
    // divisors.
    for (int j = 0; j <= cellsV; ++j) {
      for (int i = 0; i <= cellsU; ++i) {
        double u = double(i) / cellsU, v = double(j) / cellsV;
        Vec3 p = corner + edgeU * u + edgeV * v;
        out_.printf("v %.4f %.4f %.4f\n", p.x, p.y, p.z);
      }
    }
    // Same order as the vertices, so one offset serves both lists. The texture spans the face
    // once, from 0 to 1.
    for (int j = 0; j <= cellsV; ++j) {
      for (int i = 0; i <= cellsU; ++i) out_.printf("vt %.5f %.5f\n", double(i) / cellsU, double(j) / cellsV);
    }
    out_.printf("vn %.4f %.4f %.4f\n", normal.x, normal.y, normal.z);
    long long n = ++normals_;
    int row = cellsU + 1;
    for (int j = 0; j < cellsV; ++j) {
      for (int i = 0; i < cellsU; ++i) {
        // The corners go round the cell. With cellsU = 2 a row has 3 points, so cell i = 1, j = 0
        // gives offsets 1, 2, 5, 4, which are vertices 2, 3, 6, 5 when first is 1.
        long long a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
        quad(first + a, first + b, first + c, first + d, firstVt + a, firstVt + b, firstVt + c,
             firstVt + d, n);
      }
    }
    // Advanced only after the faces, and by exactly the points written: a 260 x 200 grid adds 261
    // * 201 = 52461.
    vertices_ += (long long)row * (cellsV + 1);
    texcoords_ += (long long)row * (cellsV + 1);
  }

  // An axis-aligned box from min to size, each face a grid of cells x cells.
  void box(Vec3 min, Vec3 size, int cells) {
    // The faces share no vertices, so each gets its own flat normal and texture square. With cells
    // = 2 a box has 6 * 9 = 54 vertices and 6 * 4 = 24 quads.
    Vec3 ex{size.x, 0, 0}, ey{0, size.y, 0}, ez{0, 0, size.z};
    Vec3 max = min + size;
    grid(min, ex, ey, {0, 0, -1}, cells, cells);                 // back
    grid({min.x, min.y, max.z}, ex, ey, {0, 0, 1}, cells, cells);  // front
    grid(min, ez, ey, {-1, 0, 0}, cells, cells);
    grid({max.x, min.y, min.z}, ez, ey, {1, 0, 0}, cells, cells);
    grid(min, ex, ez, {0, -1, 0}, cells, cells);
    grid({min.x, max.y, min.z}, ex, ez, {0, 1, 0}, cells, cells);
  }

  // A closed cylinder along the z axis: rings x segments quads on its side, fans on both ends.
  void cylinder(Vec3 base, double radius, double length, int segments, int rings) {
    long long first = vertices_ + 1;
    for (int r = 0; r <= rings; ++r) {
      // Unlike grid, the last point is not repeated: the ring closes by wrapping round to s = 0.
      for (int s = 0; s < segments; ++s) {
        double a = 2 * kPi * s / segments;
        // a slight ripple along the side stands for a thread or a knurl
        double rr = radius * (1.0 + 0.08 * ((r + s) % 2));
        // A radius of 6 alternates between 6 and 6.48. An even segment count, as in the calls
        // below, carries the alternation across the seam.
        out_.printf("v %.4f %.4f %.4f\n", base.x + rr * std::cos(a), base.y + rr * std::sin(a),
                    base.z + length * r / rings);
      }
    }
    out_.printf("v %.4f %.4f %.4f\n", base.x, base.y, base.z);
    out_.printf("v %.4f %.4f %.4f\n", base.x, base.y, base.z + length);
    // The end centres follow the ring points: with 16 segments and 2 rings they come at first + 48
    // and first + 49.
    long long centre0 = first + (long long)(rings + 1) * segments, centre1 = centre0 + 1;
    out_.printf("vt %.5f %.5f\n", 0.5, 0.5);
    // All corners share this one coordinate, so a textured cylinder would show a single spot of
    // its image.
    long long vt = ++texcoords_;
    for (int s = 0; s < segments; ++s) {
      double a = 2 * kPi * s / segments;
      out_.printf("vn %.4f %.4f %.4f\n", std::cos(a), std::sin(a), 0);
    }
    out_.printf("vn %.4f %.4f %.4f\n", 0, 0, -1);
    out_.printf("vn %.4f %.4f %.4f\n", 0, 0, 1);
    // Side normals come first, one per segment, then the two caps. With 16 segments capDown is
    // firstVn + 16 and capUp firstVn + 17.
    long long firstVn = normals_ + 1, capDown = firstVn + segments, capUp = capDown + 1;
    for (int r = 0; r < rings; ++r) {
      for (int s = 0; s < segments; ++s) {
        int t = (s + 1) % segments;
        // a and b lie on ring r, d and c above them on the next. With first = 1 and 16 segments, s
        // = 15 on ring 0 wraps to t = 0 and gives 16, 1, 17, 32.
        long long a = first + r * segments + s, b = first + r * segments + t;
        long long c = b + segments, d = a + segments;
        char line[160];
        int n = std::snprintf(line, sizeof line, "f %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld\n",
                              a, vt, firstVn + s, b, vt, firstVn + t, c, vt, firstVn + t, d, vt,
                              firstVn + s);
        out_.put(line, static_cast<size_t>(n));
      }
    }
    for (int s = 0; s < segments; ++s) {
      int t = (s + 1) % segments;
      long long lowA = first + s, lowB = first + t;
      long long highA = first + (long long)rings * segments + s, highB = first + (long long)rings * segments + t;
      char line[200];
      // The fans run in opposite directions, B before A below and A before B above, so that both
      // caps face outwards.
      int n = std::snprintf(line, sizeof line,
                            "f %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld\n"
                            "f %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld\n",
                            centre0, vt, capDown, lowB, vt, capDown, lowA, vt, capDown, centre1, vt,
                            capUp, highA, vt, capUp, highB, vt, capUp);
      out_.put(line, static_cast<size_t>(n));
    }
    // Two extra vertices for the centres and two extra normals for the caps; texcoords_ was
    // already advanced above.
    vertices_ += (long long)(rings + 1) * segments + 2;
    normals_ += segments + 2;
  }

 private:
  void quad(long long a, long long b, long long c, long long d, long long ta, long long tb,
            long long tc, long long td, long long n) {
    char line[200];
    int length = std::snprintf(line, sizeof line,
                               "f %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld\n",
                               a, ta, n, b, tb, n, c, tc, n, d, td, n);
    out_.put(line, static_cast<size_t>(length));
  }

  FileOut& out_;
  long long vertices_ = 0, texcoords_ = 0, normals_ = 0;
};

struct Texture {
  std::wstring fileName;
  unsigned char r, g, b;
};

// texture may be null, and then no map_Kd line is written.
struct Material {
  std::string name;
  double kd[3];
  const Texture* texture;
};

const Texture kOak{L"oak.bmp", 181, 136, 84};
const Texture kFront{L"фасад_белый.bmp", 236, 236, 230};

std::string numbered(const char* stem, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s_%02d", stem, n);
  return text;
}

// A checker pattern as a 32 x 32 24-bit BMP.
bool writeTexture(const std::wstring& path, const Texture& texture) {
  constexpr int kSide = 32;
  constexpr int kRow = kSide * 3;  // already a multiple of 4
  // The headers take 14 + 40 = 54 bytes and the pixels 96 * 32 = 3072, in all 3126. Header fields
  // not set below stay zero, which includes the compression field: uncompressed.
  std::string bmp(54 + kRow * kSide, '\0');
  auto put32 = [&](size_t at, unsigned v) {
    // BMP numbers are stored low byte first: 3126 is 0x0C36 and becomes 36 0C 00 00.
    for (int i = 0; i < 4; ++i) bmp[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<unsigned>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, kSide);
  put32(22, kSide);
  bmp[26] = 1;
  bmp[28] = 24;
  put32(34, kRow * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Squares are 8 pixels wide: x = 8, y = 0 is dark, while x = 8, y = 8 is light again.
      bool dark = ((x / 8) + (y / 8)) % 2 == 1;
      size_t at = 54 + size_t(y) * kRow + size_t(x) * 3;
      // Pixels are stored blue, green, red. Dark squares have three quarters of the colour,
      // rounded down: 181 becomes 135.
      bmp[at] = char(dark ? texture.b * 3 / 4 : texture.b);
      bmp[at + 1] = char(dark ? texture.g * 3 / 4 : texture.g);
      bmp[at + 2] = char(dark ? texture.r * 3 / 4 : texture.r);
    }
  }
  FileOut out(path);
  out.put(bmp);
  return out.finish();
}

bool writeMaterials(const std::wstring& path, const std::vector<Material>& materials) {
  FileOut out(path);
  for (const Material& m : materials) {
    out.put("newmtl " + m.name + "\n");
    out.printf("Ka %.3f %.3f %.3f\n", 1, 1, 1);
    out.printf("Kd %.3f %.3f %.3f\n", m.kd[0], m.kd[1], m.kd[2]);
    // Only the bare file name is written, so the texture has to lie beside the MTL file, where
    // writeScene puts it.
    if (m.texture) out.put("map_Kd " + toUtf8(m.texture->fileName) + "\n");
    out.put("\n");
  }
  return out.finish();
}

void writeSmallRoom(ObjWriter& obj) {
  obj.begin("Пол", "oak");
  obj.box({0, -20, 0}, {3000, 20, 2500}, 4);
  obj.begin("Стена_01", "wall");
  obj.box({0, 0, -100}, {3000, 2700, 100}, 2);
  obj.begin("Корпус_01", "carcass");
  obj.box({0, 0, 0}, {600, 720, 560}, 2);
  obj.begin("Фасад_01", "oak");
  // The front starts where the 560-deep cabinet ends and is 18 thick, so the handle begins at 578.
  obj.box({2, 2, 560}, {596, 716, 18}, 3);
  obj.begin("Ручка_01", "metal");
  obj.cylinder({300, 600, 578}, 6, 30, 16, 2);
}

void writeKitchen(ObjWriter& obj) {
  obj.begin("Пол", "oak");
  obj.grid({0, 0, 0}, {4200, 0, 0}, {0, 0, 3200}, {0, 1, 0}, 260, 200);
  for (int w = 0; w < 3; ++w) {
    obj.begin(numbered("Стена", w + 1), "wall");
    if (w == 0) obj.box({0, 0, -120}, {4200, 2700, 120}, 8);
    if (w == 1) obj.box({-120, 0, 0}, {120, 2700, 3200}, 8);
    if (w == 2) obj.box({4200, 0, 0}, {120, 2700, 3200}, 8);
  }
  constexpr int kCabinets = 14;
  for (int c = 0; c < kCabinets; ++c) {
    // Cabinets 0 to 6 stand below and 7 to 13 hang above in the same columns: c = 9 lands at x =
    // 1200, y = 1400. Seven columns of 600 fill the 4200 wall.
    bool upper = c >= 7;
    double x = 600.0 * (c % 7), y = upper ? 1400 : 100, depth = upper ? 320 : 560;
    double height = upper ? 700 : 720;
    obj.begin(numbered("Корпус", c + 1), "carcass");
    obj.box({x, y, 0}, {600, height, depth}, 3);
    for (int f = 0; f < 2; ++f) {
      obj.begin(numbered("Фасад", c * 2 + f + 1), "front");
      // The two doors cover x + 2 to x + 298 and x + 301 to x + 597, leaving a gap of 3 between
      // them.
      obj.box({x + 2 + 299 * f, y + 2, depth}, {296, height - 4, 18}, 20);
      obj.begin(numbered("Ручка", c * 2 + f + 1), "metal");
      // Centred on the door: 2 + 296 / 2 = 150. It sits 60 from the lower edge of an upper cabinet
      // or from the top of a lower one.
      obj.cylinder({x + 150 + 299 * f, y + (upper ? 60 : height - 60), depth + 18}, 6, 30, 40, 6);
      for (int s = 0; s < 8; ++s) {
        char name[32];
        // Numbers run on over all doors without repeating, up to (13 * 2 + 1) * 8 + 7 + 1 = 224,
        // so three digits suffice.
        std::snprintf(name, sizeof name, "Шуруп_%03d", (c * 2 + f) * 8 + s + 1);
        obj.begin(name, "metal");
        // The screw is 16 long and starts 16 behind the cabinet's front edge, so it ends level
        // with it.
        obj.cylinder({x + 20 + 299 * f + 6 * s, y + 30 + 10 * s, depth - 16}, 2, 16, 24, 8);
      }
    }
  }
  obj.begin("Столешница_01", "oak");
  // Lies on the lower cabinets, whose top is at 100 + 720 = 820. With 90 cells a side it makes 6 *
  // 8100 = 48600 quads.
  obj.box({0, 820, 0}, {4200, 38, 600}, 90);
  obj.begin("Цоколь_01", "carcass");
  obj.box({0, 0, 40}, {4200, 100, 16}, 4);
}

std::wstring siblingPath(const std::wstring& objPath, const std::wstring& name) {
  size_t slash = objPath.find_last_of(L"\\/");
  return slash == std::wstring::npos ? name : objPath.substr(0, slash + 1) + name;
}

std::wstring mtlPathFor(const std::wstring& objPath) {
  size_t slash = objPath.find_last_of(L"\\/");
  size_t dot = objPath.rfind(L'.');
  // A dot before the last slash belongs to a folder: a.b\room becomes a.b\room.mtl, while
  // a.b\room.obj has its extension replaced.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
    return objPath + L".mtl";
  }
  return objPath.substr(0, dot) + L".mtl";
}

}  // namespace

bool writeScene(SceneKind kind, const std::wstring& objPath) {
  // Each name passed to begin in the scene functions needs an entry here, or its faces would refer
  // to an undefined material.
  std::vector<Material> materials = {
      {"oak", {0.71, 0.53, 0.33}, &kOak},
      {"wall", {0.92, 0.91, 0.88}, nullptr},
      {"carcass", {0.85, 0.84, 0.80}, nullptr},
      {"metal", {0.60, 0.60, 0.62}, nullptr},
  };
  std::vector<const Texture*> textures = {&kOak};
  if (kind == SceneKind::Kitchen) {
    materials.push_back({"front", {0.93, 0.93, 0.90}, &kFront});
    textures.push_back(&kFront);
  } else {
    materials.push_back({"front", {0.93, 0.93, 0.90}, nullptr});
  }

  std::wstring mtlPath = mtlPathFor(objPath);
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
  // as the name.
  std::wstring mtlName = mtlPath.substr(mtlPath.find_last_of(L"\\/") + 1);
  FileOut out(objPath);
  out.put("# PRO100 stand-in export\nmtllib " + toUtf8(mtlName) + "\n");
  ObjWriter obj(out);
  if (kind == SceneKind::Kitchen) {
    writeKitchen(obj);
  } else {
    writeSmallRoom(obj);
  }
  bool ok = out.finish();
  // The call stands left of &&, so the remaining files are written even after a failure; the loop
  // below does the same.
  ok = writeMaterials(mtlPath, materials) && ok;
  for (const Texture* texture : textures) ok = writeTexture(siblingPath(objPath, texture->fileName), *texture) && ok;
  return ok;
}

// The match is exact and case-sensitive; for any other text kind keeps its value.
bool parseSceneKind(const std::wstring& text, SceneKind& kind) {
  if (text == L"small") { kind = SceneKind::Small; return true; }
  if (text == L"kitchen") { kind = SceneKind::Kitchen; return true; }
  return false;
}

}  // namespace standin
