// Checks the optimizer's own conversions against the C library they stand in for (glibc's strtof,
// fgets and snprintf, which follow the C standard exactly), and the block reading against
// refills at every position. Built natively only: glibc is the reference here.
#define VIMO_OPT_NO_MAIN
#include "../../optimizer/obj_opt.cpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vimo_opt;

std::string readWhole(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------------------------
// numbers: the reader gives strtof's value and stops where strtof stops

void expectSameAsStrtof(const std::string& text) {
  float mine = -7.0f;
  const char* stop = readFloat(text.data(), text.data() + text.size(), mine);
  char* cEnd = nullptr;
  const float want = std::strtof(text.c_str(), &cEnd);
  size_t wantUsed = size_t(cEnd - text.c_str());
  size_t used = size_t(stop - text.data());
  // strtof reports "no number" by consuming nothing, as readFloat does
  EXPECT_EQ(used, wantUsed) << "text '" << text << "'";
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(mine)) << "text '" << text << "'";
    EXPECT_EQ(std::signbit(mine), std::signbit(want)) << "text '" << text << "'";
  } else {
    uint32_t a, b;
    std::memcpy(&a, &mine, 4);
    std::memcpy(&b, &want, 4);
    EXPECT_EQ(a, b) << "text '" << text << "': got " << mine << ", want " << want;
  }
}

TEST(ReadFloat, MatchesStrtofOnEveryForm) {
  const char* forms[] = {
      "0", "-0", "+0", "1", "+1", "-+1", "+-1", "--1", "++1", "1.5", "-1.5", ".5", "5.", ".", "-.", "+.",
      "-.5e1", "1e5", "1E5", "1e+5", "1e-5", "1e", "1e+", "1e-", "1.5e", "1ex", "  \t\v\f\r\n 2.5", "\t-3",
      "1,5", "12abc", "inf", "INF", "-inf", "+Inf", "infinity", "-INFINITY", "infinit", "infx", "in", "i",
      "nan", "NaN", "-nan", "+nan", "nan(123)", "nan(abc_1)", "nan(", "nan(1", "nan()", "nan(-)", "na",
      "0x1p3", "0X1P3", "-0x1.8p1", "0x.8", "0x.", "0x", "0xg", "0xp3", "0x1p", "0x1p+", "0x-1", "0x+1",
      "0xinf", "0x1.fffffep127", "0x1.ffffffp127", "0x1p128", "0x1p-149", "0x1p-150", "0x1.8p-150", "0x1p-200",
      "0x1p99999999999", "0x1p-99999999999", "1e38", "3.4028234e38", "3.4028235e38", "3.40282357e38", "1e39",
      "-1e39", "1e400", "1e99999999999999", "1e-38", "1.17549435e-38", "1e-40", "1.4e-45", "7e-46", "7.1e-46",
      "1e-46", "-1e-50", "1e-99999999999", "0.000000000000000000000000000000000000000000001",
      "16777216", "16777217", "16777218", "16777219", "9007199254740993", "9007199254740992.5",
      "123456789012345678901234567890", "0.1", "0.2", "0.3", "3.14159265358979323846", "2.5000000001",
      "1.00000005960464477539062", "1.000000059604644775390625", "1.0000000596046447753906251",
      "33554431", "33554433", "0.000000000000000000000000001", "00000000000000000000001.5",
      "1.0000000000000000000000000000000000001", "5e-324", "2.2250738585072014e-308", "4503599627370497.5",
      "0.30000001192092895507812499999", "0.300000011920928955078125", "0.30000001192092895507812500001",
  };
  for (const char* f : forms) expectSameAsStrtof(f);
}

// every decimal text that the host's exporter and other tools write, and the halfway cases between
// floats, in bulk
TEST(ReadFloat, MatchesStrtofOnRandomText) {
  std::mt19937_64 rng(12345);
  const std::string alphabet = "0123456789012345678901234567890123456789..eE+-xXpPinfaINFAN() \t";
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    int len = 1 + int(rng() % 24);
    for (int k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
    expectSameAsStrtof(s);
  }
  char buf[64];
  for (int i = 0; i < 200000; ++i) {
    uint32_t bits = uint32_t(rng());
    float f;
    std::memcpy(&f, &bits, 4);
    if (!std::isfinite(f)) continue;
    // the exact midpoint to the next float, and texts just around it
    double mid = (double(f) + double(std::nextafter(f, INFINITY))) / 2;
    std::snprintf(buf, sizeof buf, "%.17g", mid);
    expectSameAsStrtof(buf);
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    expectSameAsStrtof(buf);
    std::snprintf(buf, sizeof buf, "%.6f", double(f));
    expectSameAsStrtof(buf);
    std::snprintf(buf, sizeof buf, "%a", double(f));
    expectSameAsStrtof(buf);
    std::snprintf(buf, sizeof buf, "%.4f", double(rng() % 100000000) / 10000.0 - 5000.0);
    expectSameAsStrtof(buf);
  }
}

// Where eight bytes may be read past a number's digits, they are read eight at a time; a vector line
// must still read what readFloat() reads, whatever the digit counts and whatever byte ends them.
TEST(ReadFloat, PlainNumbersReadAtOnceAsDigitByDigit) {
  std::mt19937_64 rng(777);
  const char endings[] = {' ', '\t', '\r', '\n', '\0', '.', 'e', 'E', 'x', '/', '-', '5', char(0xB0), char(0xFF)};
  for (int i = 0; i < 20000; ++i) {
    std::string text = i % 3 == 0 ? "-" : "";
    const int whole = int(rng() % 13), fraction = int(rng() % 13) - 1;  // -1: no point
    for (int k = 0; k < whole; ++k) text += char('0' + rng() % 10);
    if (fraction >= 0) text += '.';
    for (int k = 0; k < fraction; ++k) text += char('0' + rng() % 10);
    text += endings[rng() % sizeof endings];
    text += std::string(16, '7');
    const char* p = text.data();
    const char* end = p + text.size();
    float want = -1.0f, got = -2.0f;
    const char* wantEnd = readFloat(p, end, want);
    const char* gotEnd = readNumbers(p, end, &got, 1);
    ASSERT_EQ(gotEnd, wantEnd) << "'" << text << "'";
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "'" << text << "'";
  }
}

// ---------------------------------------------------------------------------------------------
// number text: "%.4f" / "%.3f" into a 32-byte buffer, then the shortening rules

std::string referenceNumberText(float value, int precision) {
  if (std::fabs(value) < 0.000001f) value = 0.0f;
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, precision == 4 ? "%.4f" : "%.3f", double(value));
  std::string s = n <= 0 ? std::string() : std::string(buf);
  if (s.empty()) return "0";
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

std::string textOf(float value, int precision) {
  char buf[64];
  return std::string(buf, numberText(value, precision, buf));
}

TEST(NumberText, FollowsTheFixedPointRules) {
  struct Case {
    float value;
    int precision;
    const char* text;
  } cases[] = {
      {1.5f, 4, "1.5"},           {2.0f, 4, "2"},       {-0.00004f, 4, "0"},     {0.1234567f, 4, "0.1235"},
      {0.5f, 3, "0.5"},           {3.0f, 4, "3"},       {-0.0f, 4, "0"},         {0.0000009f, 4, "0"},
      {-0.0000011f, 4, "0"},      {0.03125f, 4, "0.0312"}, {0.0625f, 3, "0.062"}, {-2.5f, 3, "-2.5"},
      {1e30f, 4, "1000000015047466219876688855040"},  {-1e30f, 4, "-100000001504746621987668885504"},
      {1.2e26f, 4, "119999999355968333396574208"},     {INFINITY, 4, "inf"}, {-INFINITY, 3, "-inf"},
      {NAN, 4, "nan"},            {-NAN, 4, "-nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.value, c.precision), c.text) << c.value;
}

// through the writer's table of recent texts, whose slots the values share
TEST(NumberText, MatchesSnprintfForAllKindsOfFloats) {
  std::mt19937_64 rng(777);
  auto texts = std::make_unique<NumberTexts>();
  std::vector<float> recent;
  for (int i = 0; i < 300000; ++i) {
    float f;
    if (i % 3 == 0) {
      uint32_t bits = uint32_t(rng());
      std::memcpy(&f, &bits, 4);
    } else if (i % 3 == 1) {
      f = float(int64_t(rng() % 2000000) - 1000000) / 1024.0f;  // exact binary ties of the rounding
    } else {
      f = float(double(int64_t(rng() % 100000000) - 50000000) / 10000.0);
    }
    if (i % 5 == 0 && !recent.empty()) f = recent[rng() % recent.size()];  // a value seen before
    recent.push_back(f);
    for (int precision : {3, 4}) {
      char buf[64];
      std::string got(buf, texts->put(buf, f, precision));
      ASSERT_EQ(got, referenceNumberText(f, precision)) << f;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// pieces: the same cuts as fgets into 2048 and 8192 bytes, with refills at every place

class MemorySource : public InputSource {
 public:
  MemorySource(const std::string& data, size_t step) : data_(data), step_(step) {}
  size_t read(char* dst, size_t n) override {
    n = std::min({n, step_, data_.size() - pos_});
    std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }
  bool failed() const override { return false; }

 private:
  const std::string& data_;
  size_t step_;
  size_t pos_ = 0;
};

class StringSink : public OutputSink {
 public:
  bool write(const char* data, size_t n) override {
    text.append(data, n);
    return true;
  }
  std::string text;
};

std::vector<std::string> fgetsPieces(const std::string& data, int size) {
  std::vector<std::string> pieces;
  if (data.empty()) return pieces;
  FILE* f = fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
  std::vector<char> buf(size_t(size) + 1);
  while (std::fgets(buf.data(), size, f)) pieces.emplace_back(buf.data());  // text up to the first NUL
  std::fclose(f);
  return pieces;
}

std::vector<std::string> readerPieces(const std::string& data, size_t maxChars, size_t cap, size_t step) {
  MemorySource src(data, step);
  std::vector<char> buf(cap);
  ChunkReader reader(src, buf.data(), cap);
  std::vector<std::string> pieces;
  const char* text;
  size_t len;
  while (reader.next(maxChars, text, len)) pieces.emplace_back(text, len);
  return pieces;
}

std::string randomLines(std::mt19937_64& rng) {
  std::string s;
  int lines = 1 + int(rng() % 40);
  for (int i = 0; i < lines; ++i) {
    size_t len = rng() % 4 == 0 ? rng() % 20000 : rng() % 60;
    for (size_t k = 0; k < len; ++k) {
      unsigned r = unsigned(rng() % 100);
      s += r == 0 ? '\0' : r == 1 ? '\r' : char('a' + r % 26);
    }
    if (rng() % 8) s += '\n';
  }
  return s;
}

TEST(ChunkReader, CutsLikeFgetsWhereverTheBlocksEnd) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 300; ++i) {
    std::string data = randomLines(rng);
    for (int size : {2048, 8192}) {
      auto want = fgetsPieces(data, size);
      for (size_t cap : {size_t(9000), size_t(16411), size_t(1) << 22}) {
        size_t step = 1 + rng() % 5000;
        ASSERT_EQ(readerPieces(data, size_t(size - 1), cap, step), want) << "case " << i << " cap " << cap;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// the whole run in memory gives the fixture's bytes with any block size and any read size

std::string runInMemory(const std::string& input, size_t inCap, size_t outCap, size_t step, std::string& report,
                        size_t keptBytes = kKeptBytes) {
  MemorySource src(input, step);
  StringSink sink;
  std::vector<char> inBuf(inCap), outBuf(outCap);
  float scale = 0;
  Stats stats;
  EXPECT_EQ(optimizeStream(src, sink, inBuf.data(), inCap, outBuf.data(), outCap, scale, stats, keptBytes),
            RunResult::ok);
  report = reportLine(scale, stats);
  return sink.text;
}

struct Fixture {
  std::string name, input, want, wantReport;
};

// Every fixture of the cases folder with its expected output and report; how many were found.
int forEachFixture(const std::function<void(const Fixture&)>& check) {
  const std::filesystem::path cases = VIMO_OPT_CASES_DIR;
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cases)) {
    const std::string name = entry.path().string();
    if (entry.path().extension() != ".obj" || name.find(".expected.") != std::string::npos) continue;
    const std::string stem = name.substr(0, name.size() - 4);
    check({name, readWhole(entry.path()), readWhole(stem + ".expected.obj"),
           readWhole(stem + ".expected.txt")});
    ++count;
  }
  return count;
}

TEST(OptimizeStream, FixturesGiveTheSameBytesWithSmallBlocks) {
  const int count = forEachFixture([](const Fixture& f) {
    for (size_t step : {size_t(1) << 22, size_t(1), size_t(7), size_t(4099)}) {
      std::string report;
      // an input block barely above one piece, an output block of one line
      std::string got = runInMemory(f.input, 8200, 300, step, report);
      EXPECT_EQ(got, f.want) << f.name << " read step " << step;
      EXPECT_EQ(report, f.wantReport) << f.name;
    }
  });
  EXPECT_GT(count, 20);
}

// Objects that may be dropped keep their text until they are decided; a cap that is reached at once,
// midway or never, or no text kept at all, must not change a byte.
TEST(OptimizeStream, FixturesGiveTheSameBytesWhateverTextIsKept) {
  forEachFixture([](const Fixture& f) {
    for (size_t keptBytes : {size_t(0), size_t(1), size_t(40), size_t(300)}) {
      std::string report;
      EXPECT_EQ(runInMemory(f.input, 8200, 300, 7, report, keptBytes), f.want)
          << f.name << " kept bytes " << keptBytes;
      EXPECT_EQ(report, f.wantReport) << f.name << " kept bytes " << keptBytes;
    }
  });
}

class FailingSink : public OutputSink {
 public:
  explicit FailingSink(size_t room) : room_(room) {}
  bool write(const char*, size_t n) override {
    if (n > room_) return false;
    room_ -= n;
    return true;
  }

 private:
  size_t room_;
};

TEST(OptimizeStream, ReportsAFailedWrite) {
  std::string input = "o Wall\n";
  for (int i = 0; i < 2000; ++i) input += "v " + std::to_string(i) + " 0 0\nv 0 1 0\nv 0 0 1\nf -3 -2 -1\n";
  for (size_t room : {size_t(0), size_t(100), size_t(5000)}) {
    MemorySource src(input, 1 << 20);
    FailingSink sink(room);
    std::vector<char> inBuf(1 << 16), outBuf(4096);
    float scale;
    Stats stats;
    EXPECT_EQ(optimizeStream(src, sink, inBuf.data(), inBuf.size(), outBuf.data(), outBuf.size(), scale, stats),
              RunResult::writeFailed)
        << room;
  }
}

// ---------------------------------------------------------------------------------------------
// vector lines: a line read again from the table of recent lines gives what its own text gives

TEST(ObjReader, LinesThatDifferInOneByteKeepTheirOwnValues) {
  std::mt19937_64 rng(4242);
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) {
    std::string line = i % 3 == 0 ? "vn" : i % 3 == 1 ? "vt" : "v";
    const int numbers = i % 3 == 1 ? 2 : 3;
    for (int k = 0; k < numbers; ++k) {
      line.push_back(' ');
      line.append(std::to_string(rng() % 1000)).push_back('.');
      line.append(std::to_string(rng() % 100000));
    }
    line.resize(std::min<size_t>(line.size(), 6 + rng() % 50));  // lengths around a slot's limits
    lines.push_back(line);
    // the same line twice more, then copies with one byte changed anywhere after the keyword
    for (int copy = 0; copy < 4; ++copy) {
      std::string near = line;
      if (copy >= 2 && near.size() > 3) near[3 + rng() % (near.size() - 3)] = char('0' + rng() % 10);
      lines.push_back(near);
    }
  }
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  input += "f 1/1/1 2/2/2 3/3/3\n";
  MemorySource src(input, input.size());
  std::vector<char> inBuf(1 << 16), outBuf(1 << 12);
  ChunkReader reader(src, inBuf.data(), inBuf.size());
  StringSink sink;
  OutputBuffer out(sink, outBuf.data(), outBuf.size());
  ObjReader objects;
  std::vector<float> got;
  objects.run(reader, src, out, [&](ObjBlock& b, DeferredText&) {
    for (size_t i = 0, t = 0, n = 0, v = 0; i < lines.size(); ++i) {
      if (lines[i][1] == ' ') got.insert(got.end(), {b.positions[v].x, b.positions[v].y, b.positions[v].z}), ++v;
      if (lines[i][1] == 't') got.insert(got.end(), {b.texcoords[t].x, b.texcoords[t].y}), ++t;
      if (lines[i][1] == 'n') got.insert(got.end(), {b.normals[n].x, b.normals[n].y, b.normals[n].z}), ++n;
    }
  });
  size_t at = 0;
  for (const std::string& line : lines) {
    float want[3];
    const int numbers = line[1] == 't' ? 2 : 3;
    readNumbers(line.data() + (line[1] == ' ' ? 2 : 3), line.data() + line.size(), want, numbers);
    for (int k = 0; k < numbers; ++k, ++at) {
      ASSERT_LT(at, got.size());
      ASSERT_EQ(std::memcmp(&got[at], &want[k], sizeof(float)), 0) << "line '" << line << "'";
    }
  }
  EXPECT_EQ(at, got.size());
}

// ---------------------------------------------------------------------------------------------
// keys and indices at the edges of their types

TEST(Keys, ClampInsteadOfOverflowing) {
  EXPECT_EQ(roundedKey(0.5), 1);
  EXPECT_EQ(roundedKey(-0.5), -1);
  EXPECT_EQ(roundedKey(2.4999999), 2);
  EXPECT_EQ(roundedKey(4294967296.0 + 3.0), 3);  // llround then the low 32 bits
  EXPECT_EQ(roundedKey(-4294967296.0 - 3.0), -3);
  EXPECT_EQ(roundedKey(1e300), -1);              // clamped to INT64_MAX, whose low 32 bits are all ones
  EXPECT_EQ(roundedKey(-1e300), 0);              // INT64_MIN
  EXPECT_EQ(roundedKey(INFINITY), -1);
  EXPECT_EQ(roundedKey(NAN), 0);
  EXPECT_EQ(cellKey(3.0f), 3);
  EXPECT_EQ(cellKey(-1.0f), -1);
  EXPECT_EQ(cellKey(3e9f), INT32_MAX);
  EXPECT_EQ(cellKey(-3e9f), INT32_MIN);
  EXPECT_EQ(cellKey(INFINITY), INT32_MAX);
  EXPECT_EQ(cellKey(NAN), 0);
}

TEST(Indices, ResolveWithoutOverflow) {
  struct Case {
    const char* text;
    int64_t base;  // lines of the kind before the block
    size_t size;   // lines of the kind in the block
    int32_t want;
  } cases[] = {
      {"1", 0, 3, 0},           {"3", 0, 3, 2},          {"4", 0, 3, -1},       {"-1", 0, 3, 2},
      {"-3", 0, 3, 0},          {"-4", 0, 3, -1},        {"0", 0, 3, -1},       {"-0", 0, 3, -1},
      {"+2", 0, 3, 1},          {"5", 4, 3, 0},          {"4", 4, 3, -1},       {"-3", 4, 3, 0},
      {"4294967297", 0, 3, -1}, {"-4294967295", 0, 3, -1}, {"4294967298", 4294967296, 3, 1},
      {"99999999999999999999999999", 0, 3, -1},            {"-99999999999999999999999999", 0, 3, -1},
      {"9223372036854775807", 0, 3, -1},                   {"-9223372036854775808", 0, 3, -1},
      {"00000000000000000000000000002", 0, 3, 1},
  };
  for (const Case& c : cases) {
    int64_t index;
    const char* end = c.text + std::strlen(c.text);
    EXPECT_EQ(readIndex(c.text, end, index), end) << c.text;
    EXPECT_EQ(IndexRange::of(c.base, c.size).resolve(index), c.want) << c.text;
  }
}

// Face indices are written eight digits at a time below 10^8, by the library above it.
TEST(Indices, WrittenAsTheLibraryWritesThem) {
  for (int64_t v : {int64_t(1), int64_t(9), int64_t(10), int64_t(99), int64_t(100), int64_t(1009), int64_t(9999),
                    int64_t(10000), int64_t(123456), int64_t(1000000), int64_t(9999999), int64_t(10000000),
                    int64_t(99999999), int64_t(100000000), int64_t(4294967296), INT64_MAX, int64_t(0), int64_t(-1)}) {
    char want[32], got[32];
    const std::string wanted(want, putInt(want, v));
    EXPECT_EQ(std::string(got, putIndex(got, v)), wanted);
  }
}

// Where eight bytes may be read past an index, it is read at once; the result must be what the
// digit-by-digit reading gives, whatever byte ends the digits.
TEST(Indices, ReadAtOnceAsDigitByDigit) {
  const char* digits[] = {"", "0", "7", "-7", "+12", "905", "-1234", "00042", "999999", "1000000", "-9999999",
                          "12345678", "123456789", "-000000000000000000000000001"};
  for (const char* d : digits) {
    for (int after = 0; after < 256; ++after) {
      std::string text = std::string(d) + char(after) + std::string(16, '5');
      const char* p = text.data();
      const char* end = p + std::strlen(d) + (after >= '0' && after <= '9' ? 17 : 0);
      int64_t want, got;
      const char* wantEnd = readIndex(p, end, want);
      const char* gotEnd = readIndex(p, end, p + text.size(), got);
      EXPECT_EQ(got, want) << "'" << d << "' then byte " << after;
      EXPECT_EQ(gotEnd, wantEnd) << "'" << d << "' then byte " << after;
    }
  }
}

}  // namespace
