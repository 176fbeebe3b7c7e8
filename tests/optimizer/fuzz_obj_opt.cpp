// libFuzzer target for vimo-opt: reader, optimizer and writer in memory.
//
// For every input it checks that
//  - the reader's objects are exactly those of a plain fgets + strtof reader written from the
//    rules (pieces of 2047 and 8191 characters, C strings, the same index rules), whether the
//    reader parses everything at once or keeps the text of objects that may be dropped; kept
//    faces count the triangles that parsing them makes;
//  - the whole run gives the same bytes and report with large blocks, with tiny blocks, short
//    reads and a tiny cap on kept text, and with no text kept at all;
//  - every face of the output refers only to v, vt and vn lines written before it.
// Any difference aborts, so libFuzzer keeps the input.
#define VIMO_OPT_NO_MAIN
#include "../../optimizer/obj_opt.cpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vimo_opt;

class MemorySource : public InputSource {
 public:
  MemorySource(const uint8_t* data, size_t size, size_t step) : data_(data), size_(size), step_(step) {}
  size_t read(char* dst, size_t n) override {
    n = std::min({n, step_, size_ - pos_});
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }
  bool failed() const override { return false; }

 private:
  const uint8_t* data_;
  size_t size_, step_, pos_ = 0;
};

class StringSink : public OutputSink {
 public:
  bool write(const char* data, size_t n) override {
    text.append(data, n);
    return true;
  }
  std::string text;
};

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "mismatch: %s\n", what);
  std::abort();
}

// floats compare by their bits; every NaN only by its sign
bool sameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

struct Block {
  std::string name, group;
  std::vector<float> positions, texcoords, normals;
  std::vector<std::string> materials;
  std::vector<int32_t> triangles;  // material, then v vt vn of three corners
};

void record(std::vector<Block>& out, const ObjBlock& b) {
  Block r{b.name, b.group, {}, {}, {}, b.materials, {}};
  for (const Vec3& p : b.positions) r.positions.insert(r.positions.end(), {p.x, p.y, p.z});
  for (const Vec2& t : b.texcoords) r.texcoords.insert(r.texcoords.end(), {t.x, t.y});
  for (const Vec3& n : b.normals) r.normals.insert(r.normals.end(), {n.x, n.y, n.z});
  for (const Triangle& t : b.triangles) {
    r.triangles.push_back(t.material);
    for (const Corner& c : t.c) r.triangles.insert(r.triangles.end(), {c.v, c.vt, c.vn});
  }
  out.push_back(std::move(r));
}

// ---- the plain reader: fgets, strtof, C strings

float refNumber(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  char* end;
  float v = std::strtof(p, &end);
  if (end == p) return 0.0f;
  p = end;
  return v;
}

int64_t refIndex(const char*& p) {
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 100000000000000000LL) v = v * 10 + (*p - '0');
  return neg ? -v : v;
}

int32_t refResolve(int64_t i, int64_t base, int64_t total, size_t size) {
  if (i == 0) return -1;
  int64_t local = i > 0 ? i - base - 1 : (total - base) + i;
  return local >= 0 && local < int64_t(size) ? int32_t(local) : -1;
}

float refScale(FILE* f) {
  char buf[2048];
  float lo = 1e30f, hi = -1e30f;
  int counted = 0;
  while (counted < 400 && std::fgets(buf, sizeof buf, f)) {
    if (buf[0] != 'v' || buf[1] != ' ') continue;
    const char* p = buf + 2;
    for (int i = 0; i < 3; ++i) {
      float c = refNumber(p);
      if (c < lo) lo = c;
      if (c > hi) hi = c;
    }
    ++counted;
  }
  float span = hi - lo;
  return span > 400.0f ? 0.001f : span > 40.0f ? 0.01f : 1.0f;
}

std::vector<Block> refRead(FILE* f) {
  std::vector<Block> blocks;
  Block b;
  int64_t base[3] = {0, 0, 0}, total[3] = {0, 0, 0};
  std::string currentName;
  int32_t current = -1;
  char buf[8192];
  auto rest = [](const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return std::string(p);
  };
  while (std::fgets(buf, sizeof buf, f)) {
    size_t len = std::strlen(buf);
    if (len == 0) continue;
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) buf[--len] = 0;
    if (len == 0) continue;
    const char* p;
    if (buf[0] == 'v' && buf[1] == ' ') {
      p = buf + 2;
      for (int i = 0; i < 3; ++i) b.positions.push_back(refNumber(p));
      ++total[0];
    } else if (!std::strncmp(buf, "vt ", 3)) {
      p = buf + 3;
      for (int i = 0; i < 2; ++i) b.texcoords.push_back(refNumber(p));
      ++total[1];
    } else if (!std::strncmp(buf, "vn ", 3)) {
      p = buf + 3;
      for (int i = 0; i < 3; ++i) b.normals.push_back(refNumber(p));
      ++total[2];
    } else if (buf[0] == 'f' && buf[1] == ' ') {
      std::vector<int32_t> corners;
      p = buf + 2;
      for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        int64_t i[3] = {refIndex(p), 0, 0};
        if (*p == '/') {
          ++p;
          i[1] = refIndex(p);
          if (*p == '/') {
            ++p;
            i[2] = refIndex(p);
          }
        }
        while (*p && *p != ' ' && *p != '\t') ++p;
        int32_t v = refResolve(i[0], base[0], total[0], b.positions.size() / 3);
        if (v < 0) continue;
        corners.insert(corners.end(), {v, refResolve(i[1], base[1], total[1], b.texcoords.size() / 2),
                                       refResolve(i[2], base[2], total[2], b.normals.size() / 3)});
      }
      for (size_t k = 2; k < corners.size() / 3; ++k) {
        b.triangles.push_back(current);
        b.triangles.insert(b.triangles.end(), corners.begin(), corners.begin() + 3);
        b.triangles.insert(b.triangles.end(), corners.begin() + ptrdiff_t(3 * (k - 1)), corners.begin() + ptrdiff_t(3 * (k + 1)));
      }
    } else if (buf[0] == 'o' && buf[1] == ' ') {
      blocks.push_back(b);
      b = Block{};
      b.name = rest(buf + 2);
      for (int k = 0; k < 3; ++k) base[k] = total[k];
      current = -1;
      if (!currentName.empty()) {
        b.materials.push_back(currentName);
        current = 0;
      }
    } else if (buf[0] == 'g' && buf[1] == ' ') {
      if (b.group.empty()) b.group = rest(buf + 2);
    } else if (!std::strncmp(buf, "usemtl ", 7)) {
      currentName = rest(buf + 7);
      auto it = std::find(b.materials.begin(), b.materials.end(), currentName);
      if (it == b.materials.end()) it = b.materials.insert(b.materials.end(), currentName);
      current = int32_t(it - b.materials.begin());
    }
  }
  blocks.push_back(b);
  return blocks;
}

void compareBlocks(const std::vector<Block>& a, const std::vector<Block>& b) {
  if (a.size() != b.size()) mismatch("number of objects");
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].group != b[i].group) mismatch("name or group");
    if (a[i].materials != b[i].materials) mismatch("materials");
    if (a[i].triangles != b[i].triangles) mismatch("triangles");
    auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
      if (x.size() != y.size()) return false;
      for (size_t k = 0; k < x.size(); ++k)
        if (!sameFloat(x[k], y[k])) return false;
      return true;
    };
    if (!same(a[i].positions, b[i].positions)) mismatch("positions");
    if (!same(a[i].texcoords, b[i].texcoords)) mismatch("texture coordinates");
    if (!same(a[i].normals, b[i].normals)) mismatch("normals");
  }
}

// Every face refers to lines already written; every line ends with a line feed.
void checkOutput(const std::string& text) {
  if (!text.empty() && text.back() != '\n') mismatch("last line without line feed");
  long long counts[3] = {0, 0, 0};
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("v ", 0) == 0) ++counts[0];
    if (line.rfind("vt ", 0) == 0) ++counts[1];
    if (line.rfind("vn ", 0) == 0) ++counts[2];
    if (line.rfind("f ", 0) != 0) continue;
    const char* p = line.c_str() + 1;
    int corners = 0;
    while (*p == ' ') {
      ++p;
      for (int k = 0; k < 3; ++k) {
        if (k > 0) {
          if (*p != '/') break;
          ++p;
          if (k == 1 && *p == '/') continue;
        }
        char* e;
        long long i = std::strtoll(p, &e, 10);
        if (e == p || i < 1 || i > counts[k]) mismatch("face index outside what was written");
        p = e;
      }
      ++corners;
    }
    if (*p || corners != 3) mismatch("face line shape");
  }
}

struct Run {
  std::string text, report;
};

Run runAll(const uint8_t* data, size_t size, size_t inCap, size_t outCap, size_t step, size_t keptBytes) {
  MemorySource src(data, size, step);
  StringSink sink;
  static std::vector<char> inBuf, outBuf;  // kept between inputs: the fuzzer runs millions
  inBuf.resize(std::max(inBuf.size(), inCap));
  outBuf.resize(std::max(outBuf.size(), outCap));
  float scale = 0;
  Stats stats;
  if (optimizeStream(src, sink, inBuf.data(), inCap, outBuf.data(), outCap, scale, stats, keptBytes) !=
      RunResult::ok)
    mismatch("run failed");
  return {sink.text, reportLine(scale, stats)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;

  // the reader against the plain one: parsing at once, and keeping text up to a cap of 1 to 512
  // bytes or a large one
  const size_t keptCap = size > 1 && data[1] % 2 ? 1 + data[1] % 512 : kKeptBytes;
  for (size_t keptBytes : {size_t(0), keptCap}) {
    std::vector<Block> mine;
    MemorySource src(data, size, size_t(1) << 20);
    static std::vector<char> inBuf(1 << 16), outBuf(1 << 12);
    ChunkReader reader(src, inBuf.data(), inBuf.size());
    float scale;
    if (!detectScale(reader, src, scale)) mismatch("first pass failed");
    StringSink sink;
    OutputBuffer out(sink, outBuf.data(), outBuf.size());
    ObjReader objects(DeferOptions{scale, keptBytes});
    objects.run(reader, src, out, [&](ObjBlock& b, DeferredText& deferred) {
      if (keptBytes == 0 && !deferred.empty()) mismatch("text kept without a cap");
      const int64_t counted = int64_t(b.triangles.size()) + deferred.countTriangles();
      deferred.parseInto(b, objects.corners());
      if (int64_t(b.triangles.size()) != counted) mismatch("triangles counted in kept faces");
      record(mine, b);
    });

    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
    std::vector<Block> plain = f ? refRead(f) : std::vector<Block>{Block{}};
    float plainScale = 1.0f;
    if (f) {
      std::rewind(f);
      plainScale = refScale(f);
      std::fclose(f);
    }
    if (scale != plainScale) mismatch("scale");
    compareBlocks(mine, plain);
  }

  // the whole run, with large and with tiny blocks, and parsing everything at once
  Run big = runAll(data, size, size_t(1) << 18, size_t(1) << 18, size_t(1) << 20, kKeptBytes);
  size_t step = size ? 1 + data[0] % 97 : 1;
  Run small = runAll(data, size, 8200, 256, step, keptCap);
  if (big.text != small.text) mismatch("output depends on the block size");
  if (big.report != small.report) mismatch("report depends on the block size");
  Run parsed = runAll(data, size, size_t(1) << 18, size_t(1) << 18, size_t(1) << 20, 0);
  if (big.text != parsed.text) mismatch("output depends on kept text");
  if (big.report != parsed.report) mismatch("report depends on kept text");
  checkOutput(big.text);
  return 0;
}
