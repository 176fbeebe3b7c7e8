// vimo-opt: rewrites a Wavefront OBJ file into a lighter one, one object at a time.
//
//   vimo-opt <input.obj> <output.obj>
//
// Tiny detailed objects are dropped, large dense ones are simplified by vertex clustering, and every
// surviving object gets its coincident vertices, texture coordinates and normals merged. The exporter's
// cloud delivery runs this program hidden and judges it by the exit code alone:
//   0 done (report line on stdout), 1 usage, 2 input cannot be opened or read,
//   3 output cannot be opened, 4 output cannot be written (the partial output is removed).
//
// The Windows and the Linux build must write the same bytes for every input, so no number passes
// through the C runtime's printf or strtof: the program's own integer arithmetic and the standard
// library's to_chars / from_chars do all conversions, and they are the same code in both builds.
//
// Most of a furniture export belongs to tiny objects that are dropped, so an object that may still
// be dropped keeps its vt, vn and face lines as text; only a survivor has them parsed.
//
// Building with VIMO_OPT_NO_MAIN leaves out the entry points, so that test programs can include this
// file and drive optimizeStream() in memory.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vimo_opt {

// ---------------------------------------------------------------------------------------------
// Data of one object

struct Vec2 {
  float x, y;
};
struct Vec3 {
  float x, y, z;
};

struct Corner {
  int32_t v, vt, vn;  // 0-based into the block's own lists; -1 when absent
};

struct Triangle {
  int32_t material;  // index into ObjBlock::materials, -1 for none
  Corner c[3];
};

struct ObjBlock {
  std::string name;
  std::string group;
  int64_t vBase = 0;
  int64_t vtBase = 0;
  int64_t vnBase = 0;
  std::vector<Vec3> positions;
  std::vector<Vec2> texcoords;
  std::vector<Vec3> normals;
  std::vector<std::string> materials;
  std::vector<Triangle> triangles;
  Vec3 boundsMin{1e30f, 1e30f, 1e30f};
  Vec3 boundsMax{-1e30f, -1e30f, -1e30f};
};

struct Stats {
  int64_t objsIn = 0;
  int64_t objsOut = 0;
  int64_t droppedTiny = 0;
  int64_t decimated = 0;
  int64_t trisIn = 0;
  int64_t trisOut = 0;
};

struct Key3 {
  int32_t x, y, z;
  bool operator==(const Key3&) const = default;
};
struct Key2 {
  int32_t u, v;
  bool operator==(const Key2&) const = default;
};

struct Key3Hash {
  uint64_t operator()(const Key3& k) const {
    return (uint64_t(uint32_t(k.x)) * 73856093u) ^ (uint64_t(uint32_t(k.y)) * 19349663u) ^
           (uint64_t(uint32_t(k.z)) * 83492791u);
  }
};
struct Key2Hash {
  uint64_t operator()(const Key2& k) const { return (uint64_t(uint32_t(k.u)) << 32) | uint32_t(k.v); }
};

// ---------------------------------------------------------------------------------------------
// Byte streams. The program reads and writes files; tests read and write memory.

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Fills up to n bytes; 0 at the end of the input or on a read error (see failed()).
  virtual size_t read(char* dst, size_t n) = 0;
  virtual bool rewind() = 0;
  virtual bool failed() const = 0;
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual bool write(const char* data, size_t n) = 0;  // false when not every byte was written
};

// The first line feed among n bytes. Lines are short, so a library call per line costs more than
// the search itself.
inline const char* findLineFeed(const char* s, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    if (hits) return s + i + std::countr_zero(hits);
  }
#endif
  for (; i < n; ++i)
    if (s[i] == '\n') return s + i;
  return nullptr;
}

// Cuts the input into the pieces that fgets() would return into a buffer of maxChars + 1 bytes
// (a piece ends after a line feed or after maxChars characters), while reading in large blocks.
// The text of a piece ends at its first NUL byte, as it would in the C string fgets() fills.
class ChunkReader {
 public:
  ChunkReader(InputSource& src, char* buf, size_t cap) : src_(src), buf_(buf), cap_(cap) {}

  void restart() {
    pos_ = end_ = nul_ = 0;
    eof_ = false;
  }

  // At least maxChars unread bytes in the buffer, or all that is left of the input; false at its end.
  // maxChars must be far below the buffer's capacity.
  bool fill(size_t maxChars) {
    if (end_ - pos_ < maxChars && !eof_) refill(maxChars);
    return pos_ != end_;
  }
  // The unread bytes, for the statement parsers that find a line's end themselves.
  const char* data() const { return buf_ + pos_; }
  size_t available() const { return end_ - pos_; }
  void skip(size_t n) { pos_ += n; }
  // How many unread bytes come before the first NUL, where a piece's text would end (all of them
  // when none is buffered).
  size_t bytesBeforeNul() {
    if (nul_ < pos_) findNul();
    return nul_ - pos_;
  }

  bool next(size_t maxChars, const char*& text, size_t& len) {
    if (!fill(maxChars)) return false;
    size_t avail = std::min(maxChars, end_ - pos_);
    const char* s = buf_ + pos_;
    const char* nl = findLineFeed(s, avail);
    size_t piece = nl ? size_t(nl - s) + 1 : avail;
    if (nul_ < pos_) findNul();
    len = nul_ < pos_ + piece ? nul_ - pos_ : piece;
    text = s;
    pos_ += piece;
    return true;
  }

 private:
  void refill(size_t want) {
    std::memmove(buf_, buf_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    // a fill that the core's own cache holds is parsed from there; a fill of the whole buffer is
    // parsed from the shared cache or memory, which other work on the machine contends for
    const size_t fillTo = std::min(cap_, std::max(want, kFillBytes));
    while (!eof_ && end_ < fillTo) {
      size_t got = src_.read(buf_ + end_, fillTo - end_);
      if (got == 0) eof_ = true;
      end_ += got;
    }
    findNul();
  }
  void findNul() {
    const void* z = std::memchr(buf_ + pos_, 0, end_ - pos_);
    nul_ = z ? size_t(static_cast<const char*>(z) - buf_) : end_;
  }

  static constexpr size_t kFillBytes = size_t(256) << 10;

  InputSource& src_;
  char* buf_;
  size_t cap_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t nul_ = 0;  // first NUL at or after pos_, or end_ when none is buffered
  bool eof_ = false;
};

class OutputBuffer {
 public:
  OutputBuffer(OutputSink& sink, char* buf, size_t cap) : sink_(sink), buf_(buf), cap_(cap) {}

  // Room for n bytes (n at most 256, the least capacity); fill it and hand the end to commit().
  char* reserve(size_t n) {
    if (cap_ - len_ < n) flush();
    return buf_ + len_;
  }
  void commit(char* end) { len_ = size_t(end - buf_); }

  void append(const char* s, size_t n) {
    if (n == 0) return;
    if (cap_ - len_ < n) flush();
    if (n > cap_) {
      if (!failed_ && !sink_.write(s, n)) failed_ = true;
      return;
    }
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
  }

  bool flush() {
    if (len_ > 0 && !failed_ && !sink_.write(buf_, len_)) failed_ = true;
    len_ = 0;
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  OutputSink& sink_;
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------------------------
// Number reading: what strtof() yields in the classic locale, without the C runtime's strtof.

inline bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return unsigned(c - '0') < 10u; }
inline bool isHexDigit(char c) { return isDigit(c) || unsigned((c | 0x20) - 'a') < 6u; }

// For a number from_chars found out of float's range: true when it is too large (strtof gives
// infinity), false when it is too small (strtof gives zero). The text is digits with an optional
// point and exponent: decimal with an "e" exponent, or hexadecimal (no "0x") with a "p" exponent.
inline bool magnitudeAboveOne(const char* s, const char* e, bool hex) {
  int64_t lead = 0;  // position of the first non-zero digit relative to the point
  bool found = false;
  const char* q = s;
  auto digit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
  for (; q < e && digit(*q); ++q) {
    if (*q != '0') found = true;
    if (found) ++lead;
  }
  if (q < e && *q == '.') {
    for (++q; q < e && digit(*q); ++q) {
      if (found) continue;
      if (*q != '0')
        found = true;
      else
        --lead;
    }
  }
  if (!found) return false;
  int64_t ex = 0;
  if (q < e && ((*q | 0x20) == (hex ? 'p' : 'e'))) {
    ++q;
    bool neg = false;
    if (q < e && (*q == '+' || *q == '-')) neg = *q++ == '-';
    for (; q < e && isDigit(*q); ++q)
      if (ex < 1000000000) ex = ex * 10 + (*q - '0');
    if (neg) ex = -ex;
  }
  return (hex ? lead * 4 : lead) + ex > 0;
}

// Consumes the decimal digits at q (not beyond end) into w and count, two at a time: numbers are
// most of the input, and this loop is most of their cost.
[[gnu::always_inline]] inline void readDigits(const char*& q, const char* end, uint64_t& w, int& count) {
  const char* p = q;
  uint64_t v = w;
  for (;;) {
    if (end - p >= 2) {
      const unsigned a = unsigned(static_cast<unsigned char>(p[0])) - '0';
      const unsigned b = unsigned(static_cast<unsigned char>(p[1])) - '0';
      if (a > 9) break;
      if (b > 9) {
        v = v * 10 + a;
        ++p;
        break;
      }
      v = v * 100 + a * 10 + b;
      p += 2;
    } else {
      if (p < end) {
        const unsigned a = unsigned(static_cast<unsigned char>(*p)) - '0';
        if (a <= 9) {
          v = v * 10 + a;
          ++p;
        }
      }
      break;
    }
  }
  count += int(p - q);
  q = p;
  w = v;
}

// The value of the first n digits (1 to 8) of eight bytes from which '0' was subtracted bytewise,
// the first digit in the lowest byte.
inline uint64_t eightDigitValue(uint64_t digits, int n) {
  uint64_t v = digits << (64 - 8 * n);  // the digits at the top, zeros before them
  v = v * 10 + (v >> 8);                 // pairs
  constexpr uint64_t kPairs = 0x000000FF000000FFull;
  return ((v & kPairs) * (100 + (uint64_t(1000000) << 32)) + ((v >> 16) & kPairs) * (1 + (uint64_t(10000) << 32))) >> 32;
}

// How many of the eight bytes at p are decimal digits before the first other byte (8: all of them),
// with '0' subtracted from each byte into digits, the first in the lowest byte.
inline int leadingDigits(const char* p, uint64_t& digits) {
  uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  digits = bytes - 0x3030303030303030ull;
  // the lowest byte that is not a digit: below '0' it wraps, above '9' adding 0x76 sets its top bit
  const uint64_t other = (digits | (digits + 0x7676767676767676ull)) & 0x8080808080808080ull;
  return other ? std::countr_zero(other) >> 3 : 8;
}

// readDigits() eight bytes at a time where eight bytes may be read: a loop that stops at a length it
// cannot foresee costs a mispredicted branch per number.
[[gnu::always_inline]] inline void readDigitsWide(const char*& q, const char* end, uint64_t& w, int& count) {
  static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  while (end - q >= 8) {
    uint64_t digits;
    const int n = leadingDigits(q, digits);
    if (n == 0) return;
    w = w * kScale[n] + eightDigitValue(digits, n);  // wraps only beyond 19 digits, which no caller takes
    q += n;
    count += n;
    if (n < 8) return;
  }
  readDigits(q, end, w, count);
}

// The common form "ddd.ddd" without exponent whose digits, read as one integer w, are at most 2^53,
// with at most 22 after the point: w / 10^k is then exact enough in doubles to round to the float
// strtof gives. The product with the double nearest 10^-k lies within two double steps of the true
// value, so it rounds to the right float unless it lies near a point halfway between two floats;
// there the exact quotient (w and 10^k are both exact doubles) decides, and at an exact halfway
// point from_chars does. Returns nullptr for every other text.
[[gnu::always_inline]] inline const char* readPlainDecimal(const char* s, const char* end, float& value) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static constexpr double kPow10Neg[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                         1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                         1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
  uint64_t w = 0;
  int digits = 0, fraction = 0;
  const char* q = s;
  readDigits(q, end, w, digits);
  if (q < end && *q == '.') {
    ++q;
    readDigits(q, end, w, fraction);
  }
  digits += fraction;
  if (digits == 0 || digits > 19 || fraction > 22 || w > (uint64_t(1) << 53)) return nullptr;
  if (q < end && ((*q | 0x20) == 'e' || (*q | 0x20) == 'x')) return nullptr;
  // distance, in double steps, from the nearest float halfway point below d (low 29 mantissa bits)
  auto nearHalfway = [](double d, uint32_t margin) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return uint32_t((bits & 0x1FFFFFFFu) - 0x10000000u + margin) <= 2 * margin;
  };
  double d = double(w) * kPow10Neg[fraction];
  if (nearHalfway(d, 8)) {
    d = double(w) / kPow10[fraction];
    if (nearHalfway(d, 0)) return nullptr;
  }
  value = float(d);
  return q;
}

// The plain "[-]ddd[.ddd]" that nearly every coordinate is, inline; false (p unchanged) for
// everything else, which readFloat() then reads.
[[gnu::always_inline]] inline bool readPlainNumber(const char*& p, const char* end, float& value) {
  static constexpr double kPow10Neg[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,
                                         1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19};
  const char* q = p;
  const bool neg = q < end && *q == '-';
  q += neg;
  uint64_t w = 0;
  int digits = 0, fraction = 0;
  readDigitsWide(q, end, w, digits);
  if (q < end && *q == '.') {
    ++q;
    readDigitsWide(q, end, w, fraction);
  }
  digits += fraction;
  if (digits == 0 || digits > 19 || w > (uint64_t(1) << 53)) return false;
  if (q < end && ((*q | 0x20) == 'e' || (*q | 0x20) == 'x')) return false;
  const double d = double(w) * kPow10Neg[fraction];
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  if (uint32_t((bits & 0x1FFFFFFFu) - 0x10000000u + 8u) <= 16u) return false;  // see readPlainDecimal
  const float f = float(d);
  value = neg ? -f : f;
  p = q;
  return true;
}

// Reads one number at p like strtof(): leading white space, one optional sign, then a decimal or
// "0x" hexadecimal number, "inf", "infinity" or "nan" with an optional "(chars)". Returns the end
// of the number, or p itself (value 0) when there is none.
[[gnu::noinline]] inline const char* readFloat(const char* p, const char* end, float& value) {
  const char* s = p;
  while (s < end && isCSpace(*s)) ++s;
  bool neg = false;
  if (s < end && (*s == '+' || *s == '-')) neg = *s++ == '-';
  value = 0.0f;
  if (s == end || *s == '+' || *s == '-') return p;  // from_chars would take a second sign
  float v = 0.0f;
  const char* stop;
  if (const char* q = readPlainDecimal(s, end, v)) {
    stop = q;
  } else if (end - s >= 3 && s[0] == '0' && (s[1] | 0x20) == 'x' &&
      (isHexDigit(s[2]) || (s[2] == '.' && end - s >= 4 && isHexDigit(s[3])))) {
    auto r = std::from_chars(s + 2, end, v, std::chars_format::hex);
    if (r.ec == std::errc::result_out_of_range)
      v = magnitudeAboveOne(s + 2, r.ptr, true) ? INFINITY : 0.0f;
    stop = r.ptr;
  } else {
    auto r = std::from_chars(s, end, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return p;
    if (r.ec == std::errc::result_out_of_range) v = magnitudeAboveOne(s, r.ptr, false) ? INFINITY : 0.0f;
    stop = r.ptr;
  }
  value = neg ? -v : v;
  return stop;
}

inline const char* skipBlanks(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// Three numbers as a vertex line carries them; a missing number reads as 0.
[[gnu::always_inline]] inline const char* readNumbers(const char* p, const char* end, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    p = skipBlanks(p, end);
    if (!readPlainNumber(p, end, out[i])) p = readFloat(p, end, out[i]);
  }
  return p;
}

// Face indices: optional sign and decimal digits. The value saturates far beyond any line count, so
// resolving it can never overflow.
inline const char* readIndex(const char* p, const char* end, int64_t& value) {
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  uint64_t w = 0;
  int count = 0;
  const char* q = p;
  readDigits(q, end, w, count);
  if (count > 17) {  // long digit strings (leading zeros, or beyond every line count): saturate
    w = 0;
    for (const char* d = p; d < q; ++d)
      if (w < 100000000000000000ull) w = w * 10 + uint64_t(*d - '0');
  }
  value = neg ? -int64_t(w) : int64_t(w);
  return q;
}

// The decimal digits at p when there are at most seven, read eight bytes at once (all eight must be
// readable), and p moved past them; kLongIndex (p unchanged) for eight or more. Indices are short,
// and a loop that stops at a length it cannot foresee costs a mispredicted branch per index.
constexpr uint64_t kLongIndex = ~uint64_t(0);
inline uint64_t shortIndex(const char*& p) {
  uint64_t digits;
  const int count = leadingDigits(p, digits);
  if (count == 8) return kLongIndex;
  p += count;
  return count == 0 ? 0 : eightDigitValue(digits, count);
}

// readIndex() for text whose bytes up to readable may be read: where readable lies beyond end, the
// byte at end is not a digit.
[[gnu::always_inline]] inline const char* readIndex(const char* p, const char* end, const char* readable,
                                                    int64_t& value) {
  if (readable - p < 9) return readIndex(p, end, value);  // a sign and eight bytes
  const char* start = p;
  const bool neg = *p == '-';
  p += *p == '-' || *p == '+';
  const uint64_t w = shortIndex(p);
  if (w == kLongIndex) return readIndex(start, end, value);
  value = neg ? -int64_t(w) : int64_t(w);
  return p;
}

// One kind of index (v, vt or vn) resolved against the block, in 64 bits so that no index can
// overflow: the file counts from 1 and the block's list starts after `base` lines; a negative
// index counts back from the last line read so far, which is the block's last.
struct IndexRange {
  int64_t first;  // base + 1
  int64_t size;
  static IndexRange of(int64_t base, size_t size) { return IndexRange{base + 1, int64_t(std::min<size_t>(size, INT32_MAX))}; }
  // 0-based index into the block's list, or -1
  int32_t resolve(int64_t index) const {
    const int64_t local = index > 0 ? index - first : size + index;  // 0 lands on size: absent
    return local >= 0 && local < size ? int32_t(local) : -1;
  }
};

// ---------------------------------------------------------------------------------------------
// Integer grid keys

// llround() of the value (halves away from zero), kept to its low 32 bits; values beyond 64 bits
// clamp, NaN gives 0. Below 2^63 the rounding is exact: d - trunc(d) has no rounding error.
inline int32_t roundedKey(double d) {
  int64_t r;
  if (d != d) {
    r = 0;
  } else if (d >= 0x1p63) {
    r = INT64_MAX;
  } else if (d < -0x1p63) {
    r = INT64_MIN;
  } else {
    r = int64_t(d);  // truncates
    const double rest = d - double(r);
    if (rest >= 0.5)
      ++r;
    else if (rest <= -0.5)
      --r;
  }
  return int32_t(uint32_t(uint64_t(r)));
}

// floor() result as a 32-bit cell number, clamped; NaN gives 0.
inline int32_t cellKey(float f) {
  if (f != f) return 0;
  if (f >= 0x1p31f) return INT32_MAX;
  if (f < -0x1p31f) return INT32_MIN;
  return int32_t(f);
}

// Key -> 32-bit value, open addressing with linear probing. Its storage is kept between objects and
// cleared only as far as the next object needs it.
template <class Key, class Hash>
class IndexMap {
 public:
  void reset(size_t expected) {
    size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    setCapacity(cap);
  }

  // The value stored for key; when key is new, stores value and sets inserted.
  [[gnu::always_inline]] int32_t findOrInsert(const Key& key, int32_t value, bool& inserted) {
    if ((size_ + 1) * 2 > mask_ + 1) grow();
    size_t i = bucket(key);
    for (;;) {
      Slot& s = slots_[i];
      if (s.value < 0) {
        s.key = key;
        s.value = value;
        ++size_;
        inserted = true;
        return value;
      }
      if (s.key == key) {
        inserted = false;
        return s.value;
      }
      i = (i + 1) & mask_;
    }
  }

 private:
  struct Slot {
    Key key;
    int32_t value;  // -1: empty
  };

  size_t bucket(const Key& key) const {
    // the grid hash has weak high bits for small keys, so mix before taking the top bits
    return size_t((Hash{}(key) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void setCapacity(size_t cap) {
    if (slots_.size() < cap) slots_.resize(cap);
    std::fill_n(slots_.begin(), cap, Slot{Key{}, -1});
    mask_ = cap - 1;
    shift_ = 64;
    for (size_t c = cap; c > 1; c >>= 1) --shift_;
    size_ = 0;
  }
  void grow() {
    std::vector<Slot> old(slots_.begin(), slots_.begin() + ptrdiff_t(mask_ + 1));
    setCapacity((mask_ + 1) * 2);
    bool inserted;
    for (const Slot& s : old)
      if (s.value >= 0) findOrInsert(s.key, s.value, inserted);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Output writer

int64_t g_outVCount = 0;
int64_t g_outVtCount = 0;
int64_t g_outVnCount = 0;

// One coordinate: "%.4f" / "%.3f" digits from to_chars, cut to 31 characters like a 32-byte
// snprintf buffer, trailing zeros and point removed, "-0" written as "0".
inline size_t numberTextByLibrary(float value, int precision, char* text) {
  if (std::fabs(value) < 0.000001f) value = 0.0f;
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, double(value), std::chars_format::fixed, precision);
  size_t n = r.ec == std::errc() ? std::min<size_t>(size_t(r.ptr - tmp), 31) : 0;
  if (n == 0) {
    text[0] = '0';
    return 1;
  }
  if (std::memchr(tmp, '.', n)) {
    while (n > 0 && tmp[n - 1] == '0') --n;
    if (n > 0 && tmp[n - 1] == '.') --n;
  }
  if (n == 2 && tmp[0] == '-' && tmp[1] == '0') n = 1, tmp[0] = '0';
  std::memcpy(text, tmp, n);
  return n;
}

// The same text by integer arithmetic, for every value whose scaled magnitude stays below 2^53:
// value * 10^precision is exact in a double (24 significant bits times 625 or 125), and fixed-point
// formatting rounds that exact product to the nearest integer, ties to even. Larger values, NaN and
// infinities go to the library.
inline size_t numberText(float value, int precision, char* text) {
  if (std::fabs(value) < 0.000001f) value = 0.0f;
  const double scaled = double(value) * (precision == 4 ? 1e4 : 1e3);
  if (!(std::fabs(scaled) < 0x1p53)) return numberTextByLibrary(value, precision, text);
  const double magnitude = std::fabs(scaled);
  uint64_t units = uint64_t(magnitude);
  const double rest = magnitude - double(units);  // exact
  if (rest > 0.5 || (rest == 0.5 && (units & 1))) ++units;
  if (units == 0) {
    text[0] = '0';
    return 1;
  }
  const uint64_t one = precision == 4 ? 10000 : 1000;
  uint64_t whole = units / one;
  uint32_t fraction = uint32_t(units % one);
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  int places = precision;
  while (places > 0 && fraction % 10 == 0) fraction /= 10, --places;  // trailing zeros go
  for (int i = 0; i < places; ++i, fraction /= 10) *--p = char('0' + fraction % 10);
  if (places > 0) *--p = '.';
  do *--p = char('0' + whole % 10); while ((whole /= 10) != 0);
  if (value < 0) *--p = '-';
  const size_t n = size_t(end - p);
  std::memcpy(text, p, n);
  return n;
}

// Furniture repeats its coordinates (panel edges, grid steps), so the texts of recent values are
// kept: a direct-mapped table per precision, filled by numberText().
class NumberTexts {
 public:
  char* put(char* p, float value, int precision) {
    Entry& e = entry(value, precision);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (e.len == 0 || e.bits != bits) {
      e.bits = bits;
      e.len = uint8_t(numberText(value, precision, e.text));
    }
    std::memcpy(p, e.text, sizeof e.text);  // fixed size: the caller reserved room
    return p + e.len;
  }
  // The table is larger than the core's first cache, so the entries of values a few lines ahead
  // are asked for early.
  void prefetch(float value, int precision) { __builtin_prefetch(&entry(value, precision)); }

 private:
  static constexpr int kBits = 12;
  struct Entry {
    uint32_t bits = 0;
    uint8_t len = 0;  // 0: empty
    char text[31];
  };
  Entry& entry(float value, int precision) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return table_[precision == 4][(bits * 0x9E3779B1u) >> (32 - kBits)];
  }
  Entry table_[2][1 << kBits];
};

inline char* putInt(char* p, int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

// putInt() for the positive indices of face lines, which writes eight bytes whatever the length:
// below 10^8 the digits are worked out side by side, without a loop over them.
inline char* putIndex(char* p, int64_t v) {
  if (v < 1 || v >= 100000000) return putInt(p, v);
  const uint64_t halves = uint64_t(v / 10000) | uint64_t(v % 10000) << 32;  // the first half lowest
  const uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000007F0000007Full;  // each half / 100
  const uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;          // 16-bit lanes of 0..99
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;       // each lane / 10
  const uint64_t digits = tens | (pairs - tens * 10) << 8;                     // one digit per byte
  const int leadingZeros = std::countr_zero(digits) >> 3;
  const uint64_t text = (digits + 0x3030303030303030ull) >> (8 * leadingZeros);
  std::memcpy(p, &text, sizeof text);
  return p + 8 - leadingZeros;
}

// A statement line of any length (names reach 8189 bytes).
inline void putLine(OutputBuffer& out, std::string_view prefix, std::string_view text) {
  out.append(prefix.data(), prefix.size());
  out.append(text.data(), text.size());
  out.append("\n", 1);
}

// One "v", "vt" or "vn" line: the keyword, then each coordinate after one blank. Room for three
// numbers of at most 31 characters each.
inline void putVectorLine(OutputBuffer& out, std::string_view keyword, std::initializer_list<float> values,
                          int precision, NumberTexts& numbers) {
  char* p = out.reserve(128);
  p = std::copy(keyword.begin(), keyword.end(), p);
  for (float value : values) {
    *p++ = ' ';
    p = numbers.put(p, value, precision);
  }
  *p++ = '\n';
  out.commit(p);
}

// A compacted object: lists already merged, triangle corners index into them.
struct CompactObject {
  std::vector<Vec3> positions;
  std::vector<Vec2> texcoords;
  std::vector<Vec3> normals;
  std::vector<Triangle> triangles;
};

void writeObject(OutputBuffer& out, const ObjBlock& block, const CompactObject& obj, NumberTexts& numbers) {
  if (!block.name.empty()) putLine(out, "o ", block.name);
  if (!block.group.empty() && block.group != block.name) putLine(out, "g ", block.group);
  constexpr size_t kAhead = 4;
  for (size_t i = 0; i < obj.positions.size(); ++i) {
    if (i + kAhead < obj.positions.size())
      for (float x : {obj.positions[i + kAhead].x, obj.positions[i + kAhead].y, obj.positions[i + kAhead].z})
        numbers.prefetch(x, 4);
    const Vec3& v = obj.positions[i];
    putVectorLine(out, "v", {v.x, v.y, v.z}, 4, numbers);
  }
  for (const Vec2& t : obj.texcoords) putVectorLine(out, "vt", {t.x, t.y}, 3, numbers);
  for (const Vec3& n : obj.normals) putVectorLine(out, "vn", {n.x, n.y, n.z}, 3, numbers);
  int32_t previousMaterial = -2;
  for (const Triangle& t : obj.triangles) {
    if (t.material != previousMaterial) {
      previousMaterial = t.material;
      if (t.material >= 0 && size_t(t.material) < block.materials.size())
        putLine(out, "usemtl ", block.materials[size_t(t.material)]);
    }
    char* p = out.reserve(256);
    *p++ = 'f';
    for (const Corner& c : t.c) {  // room for eight bytes at every index
      *p++ = ' ';
      p = putIndex(p, g_outVCount + c.v + 1);
      if (c.vt >= 0) {
        *p++ = '/';
        p = putIndex(p, g_outVtCount + c.vt + 1);
        if (c.vn >= 0) {
          *p++ = '/';
          p = putIndex(p, g_outVnCount + c.vn + 1);
        }
      } else if (c.vn >= 0) {
        *p++ = '/';
        *p++ = '/';
        p = putIndex(p, g_outVnCount + c.vn + 1);
      }
    }
    *p++ = '\n';
    out.commit(p);
  }
  g_outVCount += int64_t(obj.positions.size());
  g_outVtCount += int64_t(obj.texcoords.size());
  g_outVnCount += int64_t(obj.normals.size());
}

// ---------------------------------------------------------------------------------------------
// Per-object optimization

struct Accum {
  double sumX, sumY, sumZ;
  int32_t count;
  int32_t index;
};

// Working data of flushObject, kept between calls so that its storage is reused.
struct Scratch {
  std::vector<int32_t> vertexMap;
  std::vector<Vec3> intermediate;
  std::vector<Accum> cells;
  std::vector<int32_t> finalIndex;
  std::vector<int32_t> texcoordIndex;  // output entry per block texture coordinate, -1 until used
  std::vector<int32_t> normalIndex;
  IndexMap<Key3, Key3Hash> gridMap;
  IndexMap<Key3, Key3Hash> seenTriangles;
  IndexMap<Key2, Key2Hash> texcoordMap;
  IndexMap<Key3, Key3Hash> normalMap;
  CompactObject out;
  NumberTexts numbers;
};

// name patterns that mark walls and fronts (Cyrillic both in Windows-1251 and in UTF-8)
constexpr std::string_view kProtectedNames[] = {
    "wall",
    "Wall",
    "facade",
    "fasad",
    "\xD4\xE0\xF1\xE0\xE4",
    "\xF4\xE0\xF1\xE0\xE4",
    "\xD0\xA4\xD0\xB0\xD1\x81\xD0\xB0\xD0\xB4",
    "\xD1\x84\xD0\xB0\xD1\x81\xD0\xB0\xD0\xB4",
};

inline bool isProtectedName(std::string_view name) {
  for (std::string_view pattern : kProtectedNames)
    if (name.find(pattern) != std::string_view::npos) return true;
  return false;
}

enum class Mode { drop, weld, cluster };

// The largest axis extent in metres. Once it is not below the smallest size of the rules it stays so
// however the bounds widen later (an infinite coordinate included), which the reader relies on.
inline float extentOf(const ObjBlock& block, float scale) {
  return std::max(std::max(block.boundsMax.x - block.boundsMin.x, block.boundsMax.y - block.boundsMin.y),
                  block.boundsMax.z - block.boundsMin.z) *
         scale;
}
constexpr float kKeptSize = 0.032f;  // objects at least this large are never dropped

// The size rules; extent in metres, everything in single precision.
inline Mode chooseMode(float extent, size_t triangles, int& cells) {
  if (extent < kKeptSize) {
    if (triangles > 20) return Mode::drop;
    if (extent < 0.012f && triangles > 4) return Mode::drop;
    return Mode::weld;
  }
  size_t limit;
  if (extent < 0.13f)
    cells = 12, limit = 350;
  else if (extent < 0.28f)
    cells = 20, limit = 800;
  else
    cells = 36, limit = 1500;
  return triangles > limit ? Mode::cluster : Mode::weld;
}

void weldPositions(const ObjBlock& block, float scale, Scratch& w) {
  const double q = scale >= 0.05f ? 10000.0 : 10.0;
  w.gridMap.reset(block.positions.size());
  for (const Vec3& p : block.positions) {
    Key3 key{roundedKey(double(p.x) * q), roundedKey(double(p.y) * q), roundedKey(double(p.z) * q)};
    bool inserted;
    int32_t index = w.gridMap.findOrInsert(key, int32_t(w.intermediate.size()), inserted);
    if (inserted) w.intermediate.push_back(p);
    w.vertexMap.push_back(index);
  }
}

void clusterPositions(const ObjBlock& block, int cellsPerAxis, Scratch& w) {
  const float n = float(cellsPerAxis);
  const Vec3& lo = block.boundsMin;
  const Vec3& hi = block.boundsMax;
  const float fx = n / std::max(hi.x - lo.x, 0.00001f);
  const float fy = n / std::max(hi.y - lo.y, 0.00001f);
  const float fz = n / std::max(hi.z - lo.z, 0.00001f);
  w.gridMap.reset(std::min<size_t>(block.positions.size(), 8192));
  for (const Vec3& p : block.positions) {
    Key3 key{cellKey(std::floor((p.x - lo.x) * fx)), cellKey(std::floor((p.y - lo.y) * fy)),
             cellKey(std::floor((p.z - lo.z) * fz))};
    bool inserted;
    int32_t cell = w.gridMap.findOrInsert(key, int32_t(w.cells.size()), inserted);
    if (inserted) {
      w.cells.push_back(Accum{p.x, p.y, p.z, 1, int32_t(w.intermediate.size())});
      w.intermediate.push_back(p);
    } else {
      Accum& a = w.cells[size_t(cell)];
      a.sumX += p.x;
      a.sumY += p.y;
      a.sumZ += p.z;
      ++a.count;
    }
    w.vertexMap.push_back(w.cells[size_t(cell)].index);
  }
  for (const Accum& a : w.cells)
    w.intermediate[size_t(a.index)] = Vec3{float(a.sumX / a.count), float(a.sumY / a.count), float(a.sumZ / a.count)};
}

// Keeps the triangles whose three vertices stay distinct (and, when clustering, the first of every
// set of three vertices), with their corners mapped to the intermediate vertices.
void filterTriangles(const ObjBlock& block, bool clustered, Scratch& w) {
  if (clustered) w.seenTriangles.reset(std::min<size_t>(block.triangles.size(), 8192));
  const int32_t mapped = int32_t(w.vertexMap.size());
  for (const Triangle& t : block.triangles) {
    Triangle k = t;
    bool valid = true;
    for (Corner& c : k.c) {
      if (c.v < 0 || c.v >= mapped) {
        valid = false;
        break;
      }
      c.v = w.vertexMap[size_t(c.v)];
    }
    if (!valid) continue;
    int32_t a = k.c[0].v, b = k.c[1].v, c = k.c[2].v;
    if (a == b || b == c || a == c) continue;
    if (clustered) {
      if (a > b) std::swap(a, b);
      if (b > c) std::swap(b, c);
      if (a > b) std::swap(a, b);
      bool inserted;
      w.seenTriangles.findOrInsert(Key3{a, b, c}, 0, inserted);
      if (!inserted) continue;
    }
    w.out.triangles.push_back(k);
  }
}

// Renumbers the kept triangles' corners into the output lists, merging texture coordinates and
// (when welding) normals, and leaving out every entry no triangle uses.
void compact(const ObjBlock& block, bool clustered, Scratch& w) {
  w.finalIndex.assign(w.intermediate.size(), -1);
  w.texcoordMap.reset(block.texcoords.size());
  w.texcoordIndex.assign(block.texcoords.size(), -1);
  if (!clustered) {
    w.normalMap.reset(block.normals.size());
    w.normalIndex.assign(block.normals.size(), -1);
  }
  for (Triangle& t : w.out.triangles) {
    for (Corner& c : t.c) {
      int32_t& fi = w.finalIndex[size_t(c.v)];
      if (fi < 0) {
        fi = int32_t(w.out.positions.size());
        w.out.positions.push_back(w.intermediate[size_t(c.v)]);
      }
      c.v = fi;

      // an index's key never changes, so each index is looked up once
      if (c.vt >= 0 && size_t(c.vt) < block.texcoords.size()) {
        int32_t& known = w.texcoordIndex[size_t(c.vt)];
        if (known < 0) {
          const Vec2& uv = block.texcoords[size_t(c.vt)];
          Key2 key{roundedKey(double(uv.x) * 1000.0), roundedKey(double(uv.y) * 1000.0)};
          bool inserted;
          known = w.texcoordMap.findOrInsert(key, int32_t(w.out.texcoords.size()), inserted);
          if (inserted) w.out.texcoords.push_back(uv);
        }
        c.vt = known;
      } else {
        c.vt = -1;
      }

      if (!clustered && c.vn >= 0 && size_t(c.vn) < block.normals.size()) {
        int32_t& known = w.normalIndex[size_t(c.vn)];
        if (known < 0) {
          const Vec3& nv = block.normals[size_t(c.vn)];
          Key3 key{roundedKey(double(nv.x) * 1000.0), roundedKey(double(nv.y) * 1000.0),
                   roundedKey(double(nv.z) * 1000.0)};
          bool inserted;
          known = w.normalMap.findOrInsert(key, int32_t(w.out.normals.size()), inserted);
          if (inserted) w.out.normals.push_back(nv);
        }
        c.vn = known;
      } else {
        c.vn = -1;
      }
    }
  }
}

void flushObject(const ObjBlock& block, OutputBuffer& out, float scale, Stats& stats, Scratch& w) {
  if (block.triangles.empty() || block.positions.empty()) return;
  ++stats.objsIn;
  stats.trisIn += int64_t(block.triangles.size());

  int cells = 0;
  Mode mode = isProtectedName(block.name) ? Mode::weld : chooseMode(extentOf(block, scale), block.triangles.size(), cells);
  if (mode == Mode::drop) {
    ++stats.droppedTiny;
    return;
  }

  w.vertexMap.clear();
  w.intermediate.clear();
  w.cells.clear();
  w.out.positions.clear();
  w.out.texcoords.clear();
  w.out.normals.clear();
  w.out.triangles.clear();

  const bool clustered = mode == Mode::cluster;
  if (clustered) {
    ++stats.decimated;
    clusterPositions(block, cells, w);
  } else {
    weldPositions(block, scale, w);
  }
  filterTriangles(block, clustered, w);
  if (w.out.triangles.empty()) return;
  compact(block, clustered, w);

  writeObject(out, block, w.out, w.numbers);
  ++stats.objsOut;
  stats.trisOut += int64_t(w.out.triangles.size());
}

// ---------------------------------------------------------------------------------------------
// Reader

constexpr size_t kScanChunk = 2047;  // first pass: fgets into 2048 bytes
constexpr size_t kLineChunk = 8191;  // second pass: fgets into 8192 bytes

inline void widen(Vec3& lo, Vec3& hi, const Vec3& p) {
  if (p.x < lo.x) lo.x = p.x;
  if (p.y < lo.y) lo.y = p.y;
  if (p.z < lo.z) lo.z = p.z;
  if (p.x > hi.x) hi.x = p.x;
  if (p.y > hi.y) hi.y = p.y;
  if (p.z > hi.z) hi.z = p.z;
}

// First pass: the unit of the model from the span of the first 400 vertex lines. False on a read
// error.
bool detectScale(ChunkReader& reader, InputSource& src, float& scale) {
  float lo = 1e30f, hi = -1e30f;
  int counted = 0;
  const char* text;
  size_t len;
  while (counted < 400 && reader.next(kScanChunk, text, len)) {
    if (len < 2 || text[0] != 'v' || text[1] != ' ') continue;
    float xyz[3];
    readNumbers(text + 2, text + len, xyz, 3);
    for (float c : xyz) {
      if (c < lo) lo = c;
      if (c > hi) hi = c;
    }
    ++counted;
  }
  if (src.failed()) return false;
  const float span = hi - lo;
  scale = span > 400.0f ? 0.001f : span > 40.0f ? 0.01f : 1.0f;
  if (!src.rewind()) return false;
  reader.restart();
  return true;
}

inline bool startsWith(const char* text, size_t len, std::string_view prefix) {
  return len >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

inline std::string_view restAfter(const char* text, size_t len, size_t skip) {
  const char* p = skipBlanks(text + skip, text + len);
  return std::string_view(p, size_t(text + len - p));
}

// A "v", "vt" or "vn" line read straight from the block: `count` plain numbers from p, the rest of
// the line ignored as the line reader ignores it. Returns the length of the line with its line
// feed, or 0 when the line needs the line reader: a number in another form, a missing number, or
// no line feed within one 8191-character piece. The numbers stop at a line's CR, LF or NUL as they
// stop at the end of its text, so where this succeeds it reads what the line reader reads.
[[gnu::always_inline]] inline size_t readVectorLine(const char* line, const char* p, const char* end, float* out,
                                                    int count) {
  for (int i = 0; i < count; ++i) {
    p = skipBlanks(p, end);
    if (!readPlainNumber(p, end, out[i])) return 0;
  }
  const char* nl = findLineFeed(p, size_t(end - p));
  return nl ? size_t(nl - line) + 1 : 0;
}

// Furniture repeats whole vector lines (a panel's corners in every face that uses them, the same
// few normals), so the values of recent lines are kept by their exact text: a line with the same
// bytes reads as the same numbers. Where lines rarely repeat (scanned or noisy data) the look-ups
// cost more than they save, so the table switches itself off for a while when it hits too seldom.
class VectorLineCache {
  static constexpr size_t kTextBytes = 48;

 public:
  struct alignas(64) Slot {
    uint32_t len;  // text bytes without the line feed; 0: empty
    float values[3];
    char text[kTextBytes];  // the line's text, and whatever followed it when there was room
  };

  // Where the line at s (its line feed before end) is kept, found before its text is compared: the
  // reader asks for it a line ahead, so that the slot is on its way from memory while the line
  // before is read. No slot when the table is off or the line does not fit one.
  struct Place {
    Slot* slot = nullptr;
    size_t len = 0;  // the line's text bytes, without the line feed
  };
  [[gnu::always_inline]] Place locate(const char* s, const char* end) {
    if (idle_ > 0) {
      --idle_;
      return {};
    }
    size_t len;
#ifdef __SSE2__
    if (end - s >= 64) {
      const __m128i lf = _mm_set1_epi8('\n');
      const uint64_t feeds = mask48(_mm_cmpeq_epi8(load(s), lf), _mm_cmpeq_epi8(load(s + 16), lf),
                                    _mm_cmpeq_epi8(load(s + 32), lf));
      if (feeds == 0) return {};
      len = size_t(std::countr_zero(feeds));
    } else
#endif
    {
      const char* nl = findLineFeed(s, std::min(size_t(end - s), kTextBytes));
      if (!nl) return {};
      len = size_t(nl - s);
    }
    if (len < 8) return {};
    Slot* slot = &slots_[index(s, len)];
    __builtin_prefetch(slot);
    return {slot, len};
  }

  // Whether the place's slot holds the line's very text; counted for the table's hit rate.
  bool holds(const Place& place, const char* s, const char* end) {
    const Slot& slot = *place.slot;
    bool hit;
#ifdef __SSE2__
    if (end - s >= 64) {
      // the line's first 48 bytes, compared whole and masked to the line's length
      const __m128i* t = reinterpret_cast<const __m128i*>(slot.text);
      const uint64_t wanted = (uint64_t(1) << place.len) - 1;
      hit = slot.len == place.len &&
            (mask48(_mm_cmpeq_epi8(load(s), _mm_load_si128(t)), _mm_cmpeq_epi8(load(s + 16), _mm_load_si128(t + 1)),
                    _mm_cmpeq_epi8(load(s + 32), _mm_load_si128(t + 2))) &
             wanted) == wanted;
    } else
#endif
    {
      hit = sameText(slot, s, place.len);
    }
    hits_ += hit;
    if (++lookups_ == kWindow) {
      if (hits_ * 4 < kWindow) idle_ = kIdleLines;
      lookups_ = hits_ = 0;
    }
    return hit;
  }

  static void fill(Slot& slot, const char* s, const char* end, size_t lineLen, const float* values) {
    slot.len = uint32_t(lineLen - 1);
    std::memcpy(slot.values, values, sizeof slot.values);
    if (size_t(end - s) >= kTextBytes)
      std::memcpy(slot.text, s, kTextBytes);
    else
      std::memcpy(slot.text, s, lineLen - 1);
  }

 private:
  static uint64_t word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
#ifdef __SSE2__
  static __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static uint64_t mask48(__m128i a, __m128i b, __m128i c) {
    return uint64_t(unsigned(_mm_movemask_epi8(a))) | uint64_t(unsigned(_mm_movemask_epi8(b))) << 16 |
           uint64_t(unsigned(_mm_movemask_epi8(c))) << 32;
  }
#endif
  // three words of the line, multiplied side by side: a chain over every word costs more than the
  // few look-ups it would save; the text itself is compared in full
  size_t index(const char* s, size_t len) const {
    const uint64_t h = (word(s) ^ len) * 0x9E3779B97F4A7C15ull + word(s + len / 2 - 4) * 0xC2B2AE3D27D4EB4Full +
                       word(s + len - 8) * 0x165667B19E3779F9ull;
    return size_t(h >> (64 - kBits));
  }
  static bool sameText(const Slot& slot, const char* s, size_t len) {
    if (slot.len != len) return false;
    for (size_t i = 0;; i += 8) {
      const size_t at = std::min(i, len - 8);
      if (word(slot.text + at) != word(s + at)) return false;
      if (at == len - 8) return true;
    }
  }
  // repeats come close together: a table of 1024 lines hits nearly as often as one of 8192, and
  // stays in the core's nearer caches
  static constexpr int kBits = 10;
  static constexpr uint32_t kWindow = 8192;      // look-ups between two checks of the hit rate
  static constexpr uint32_t kIdleLines = 65536;  // lines read without the table after a poor window
  std::vector<Slot> slots_ = std::vector<Slot>(size_t(1) << kBits, Slot{0, {}, {}});
  uint32_t lookups_ = 0, hits_ = 0, idle_ = 0;
};

// Where a face line's indices land: the ranges of the block's lists and the material in force.
struct FaceContext {
  IndexRange v, vt, vn;
  int32_t material;
  bool operator==(const FaceContext& o) const {
    return v.first == o.v.first && v.size == o.v.size && vt.first == o.vt.first && vt.size == o.vt.size &&
           vn.first == o.vn.first && vn.size == o.vn.size && material == o.material;
  }
};

// One face line's corners into fan triangles. corners has room for every corner of a piece.
inline void parseFace(const char* p, const char* end, const char* readable, const FaceContext& ctx, Corner* corners,
                      std::vector<Triangle>& triangles) {
  size_t n = 0;
  for (;;) {
    p = skipBlanks(p, end);
    if (p == end) break;
    int64_t iv = 0, ivt = 0, ivn = 0;
    p = readIndex(p, end, readable, iv);
    if (p < end && *p == '/') {
      p = readIndex(p + 1, end, readable, ivt);
      if (p < end && *p == '/') p = readIndex(p + 1, end, readable, ivn);
    }
    while (p < end && *p != ' ' && *p != '\t') ++p;
    const int32_t v = ctx.v.resolve(iv);
    if (v < 0) continue;
    corners[n++] = Corner{v, ctx.vt.resolve(ivt), ctx.vn.resolve(ivn)};
  }
  for (size_t i = 2; i < n; ++i) triangles.push_back(Triangle{ctx.material, {corners[0], corners[i - 1], corners[i]}});
}

// What an object that may still be dropped as tiny keeps unparsed: its vt, vn and face lines, whole
// and each followed by its line feed, with the context of every run of faces. Lines come either as
// they stand in the input (any CRs before the line feed are dropped when they are read back, as the
// line reader drops them) or as the line reader hands them over. Dropping needs only the triangle
// count; a surviving object parses the texts as if they had been read at once.
class DeferredText {
 public:
  bool empty() const { return texcoords_.empty() && normals_.empty() && faces_.empty(); }
  size_t bytes() const { return texcoords_.size() + normals_.size() + faces_.size(); }
  void clear() {
    texcoords_.clear();
    normals_.clear();
    faces_.clear();
    runs_.clear();
  }
  // Input lines, each with its line feed.
  void addTexcoordLines(const char* lines, size_t n) { texcoords_.append(lines, n); }
  void addNormalLines(const char* lines, size_t n) { normals_.append(lines, n); }
  void addFaceLines(const char* lines, size_t n, const FaceContext& ctx) {
    startRun(ctx);
    faces_.append(lines, n);
  }
  // One statement as the line reader hands it over: the keyword and the text, no line feed.
  void addTexcoord(const char* text, size_t len) { keep(texcoords_, text, len); }
  void addNormal(const char* text, size_t len) { keep(normals_, text, len); }
  void addFace(const char* text, size_t len, const FaceContext& ctx) {
    startRun(ctx);
    keep(faces_, text, len);
  }

  // The triangles parseFace() would make of the kept faces, from their vertex indices alone, in one
  // pass over the text: the line feed after each face stops every scan, so none needs the line's end.
  // Every face starts with "f ", which the scan steps over; a CR before a line feed reads as an index
  // that resolves to nothing, which adds no corner.
  int64_t countTriangles() {
    faces_.append(kScanSlack, '\n');  // the scans below may look this far past the last face
    const char* const textEnd = faces_.data() + faces_.size();
    int64_t triangles = 0;
    for (size_t r = 0; r < runs_.size(); ++r) {
      const IndexRange& rv = runs_[r].ctx.v;
      const char* p = faces_.data() + runs_[r].begin + 2;
      const char* stop = faces_.data() + (r + 1 < runs_.size() ? runs_[r + 1].begin : faces_.size() - kScanSlack);
      int64_t corners = 0;
      while (p < stop) {
        const char c = *p;
        if (c == ' ' || c == '\t') {
          ++p;
          continue;
        }
        if (c == '\n') {
          triangles += corners > 2 ? corners - 2 : 0;
          corners = 0;
          p += 3;  // the line feed and the next face's "f "
          continue;
        }
        int64_t index;
        p = readIndex(p, textEnd, textEnd, index);  // its digits end at the line feed at the latest
        corners += rv.resolve(index) >= 0;
        p = tokenEnd(p);
      }
    }
    faces_.resize(faces_.size() - kScanSlack);
    return triangles;
  }

  // Appends what the texts hold to the block's lists, then forgets them.
  void parseInto(ObjBlock& block, Corner* corners) {
    forEachLine(texcoords_, 0, texcoords_.size(), [&](const char* p, const char* e) {
      float uv[2];
      readNumbers(p + 3, e, uv, 2);
      block.texcoords.push_back(Vec2{uv[0], uv[1]});
    });
    forEachLine(normals_, 0, normals_.size(), [&](const char* p, const char* e) {
      float xyz[3];
      readNumbers(p + 3, e, xyz, 3);
      block.normals.push_back(Vec3{xyz[0], xyz[1], xyz[2]});
    });
    forEachFace([&](const char* p, const char* e, const FaceContext& ctx) {
      parseFace(p + 2, e, e, ctx, corners, block.triangles);
    });
    clear();
  }

 private:
  struct Run {
    FaceContext ctx;
    size_t begin;  // offset of its first face in faces_
  };

  void startRun(const FaceContext& ctx) {
    if (runs_.empty() || !(runs_.back().ctx == ctx)) runs_.push_back(Run{ctx, faces_.size()});
  }
  static void keep(std::string& to, const char* text, size_t len) {
    to.append(text, len);
    to.push_back('\n');
  }
  // f(line, end) for every kept line in [begin, end), end before its line feed and its CRs
  template <class F>
  static void forEachLine(const std::string& text, size_t begin, size_t end, F&& f) {
    const char* p = text.data() + begin;
    const char* stop = text.data() + end;
    while (p < stop) {
      const char* nl = findLineFeed(p, size_t(stop - p));
      const char* e = nl;
      while (e[-1] == '\r') --e;  // a kept line starts with its keyword and a blank
      f(p, e);
      p = nl + 1;
    }
  }
  template <class F>
  void forEachFace(F&& f) const {
    for (size_t r = 0; r < runs_.size(); ++r) {
      const size_t end = r + 1 < runs_.size() ? runs_[r + 1].begin : faces_.size();
      forEachLine(faces_, runs_[r].begin, end, [&](const char* p, const char* e) { f(p, e, runs_[r].ctx); });
    }
  }

  // The next blank or line feed at or after p; one must come within the text and its slack.
  static const char* tokenEnd(const char* p) {
#ifdef __SSE2__
    for (;; p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
      if (const unsigned hits = unsigned(_mm_movemask_epi8(ends))) return p + std::countr_zero(hits);
    }
#else
    while (!kEndsKeptToken[static_cast<unsigned char>(*p)]) ++p;
    return p;
#endif
  }
  static constexpr size_t kScanSlack = 16;
  static constexpr auto kEndsKeptToken = [] {
    std::array<bool, 256> ends{};
    ends[' '] = ends['\t'] = ends['\n'] = true;
    return ends;
  }();

  std::string texcoords_, normals_, faces_;  // the text after the keyword and its blank
  std::vector<Run> runs_;
};

// How the reader may defer: the unit scale for the size rules, and the most bytes of text an object
// keeps before it is parsed regardless (0: parse everything at once).
struct DeferOptions {
  float scale = 1.0f;
  size_t keptBytes = 0;
};
constexpr size_t kKeptBytes = size_t(2) << 20;

// The statements of the second pass into blocks. finished(block, deferred) receives every block;
// deferred holds what the block's lists still lack, and is empty when the block is complete.
class ObjReader {
 public:
  ObjReader() = default;
  explicit ObjReader(DeferOptions options) : options_(options) { deferring_ = options_.keptBytes > 0; }

  // room for every corner an 8191-character line can hold
  Corner* corners() { return corners_.data(); }

  template <class Consumer>
  bool run(ChunkReader& reader, InputSource& src, OutputBuffer& out, Consumer&& finished) {
    const char* text;
    size_t len;
    while (reader.fill(kLineChunk)) {
      if (vectorLines(reader) || faceOrKeptLines(reader)) continue;
      if (!reader.next(kLineChunk, text, len)) break;
      while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
      if (len == 0) continue;
      statement(text, len, out, finished);
      if (out.failed()) return true;
    }
    if (src.failed()) return false;
    finished(block_, deferred_);
    return true;
  }

 private:
  // The v lines, and the vt and vn lines that are parsed at once, straight from the block, as many
  // as follow one another while a whole piece stays buffered after each; false when the line reader
  // must take the first.
  bool vectorLines(ChunkReader& reader) {
    const char* const start = reader.data();
    const char* const limit = start + reader.available();
    const char* s = start;
    if (limit - s < 3 || s[0] != 'v') return false;
    VectorLineCache::Place place = lines_.locate(s, s + std::min(size_t(limit - s), kLineChunk));
    do {
      if (s[0] != 'v') break;
      size_t skip;
      int count;
      if (s[1] == ' ') {
        skip = 2, count = 3;
      } else if (s[2] != ' ' || deferring_ || (s[1] != 't' && s[1] != 'n')) {
        break;
      } else {
        skip = 3, count = s[1] == 't' ? 2 : 3;
      }
      const char* end = s + std::min(size_t(limit - s), kLineChunk);
      const VectorLineCache::Place here = place;
      // the next line's slot, while this line is read (only where the loop goes on to that line)
      const char* next = s + here.len + 1;
      place = here.slot && size_t(limit - next) >= kLineChunk ? lines_.locate(next, next + kLineChunk)
                                                                 : VectorLineCache::Place{};
      size_t used;
      float values[3];
      const float* xyz = values;
      if (here.slot) {
        used = here.len + 1;
        if (lines_.holds(here, s, end)) {
          xyz = here.slot->values;
        } else {
          if (readVectorLine(s, s + skip, end, values, count) != used) break;
          VectorLineCache::fill(*here.slot, s, end, used, values);
        }
      } else {
        used = readVectorLine(s, s + skip, end, values, count);
        if (used == 0) break;
        if (size_t(limit - (s + used)) >= kLineChunk)
          place = lines_.locate(s + used, s + used + kLineChunk);
      }
      if (skip == 2) {
        addPosition(Vec3{xyz[0], xyz[1], xyz[2]});
      } else if (count == 2) {
        block_.texcoords.push_back(Vec2{xyz[0], xyz[1]});
        ++totalVt_;
      } else {
        block_.normals.push_back(Vec3{xyz[0], xyz[1], xyz[2]});
        ++totalVn_;
      }
      s += used;
    } while (size_t(limit - s) >= kLineChunk);
    if (s == start) return false;
    reader.skip(size_t(s - start));
    return true;
  }

  // Face lines, or the vt or vn lines of an object that keeps its text, straight from the block, as
  // many of one kind as follow one another while a whole piece stays buffered after each; false
  // when the line reader must take the first: the extent is to be checked again, the line holds a
  // NUL, its line feed is not within one piece, or it would fill the cap.
  bool faceOrKeptLines(ChunkReader& reader) {
    if (deferring_ && boundsWidened_) return false;
    const char* const start = reader.data();
    const size_t avail = reader.available();
    if (avail < 3) return false;
    const bool faces = start[0] == 'f' && start[1] == ' ';
    if (!faces && !(deferring_ && start[0] == 'v' && start[2] == ' ' && (start[1] == 't' || start[1] == 'n')))
      return false;
    const char* const limit = start + avail;
    const char* const firstNul = start + reader.bytesBeforeNul();
    const size_t kept = deferred_.bytes();
    const size_t room = deferring_ && kept < options_.keptBytes ? options_.keptBytes - kept : SIZE_MAX;
    const FaceContext ctx = faceContext();  // no line of the run changes it
    const char* s = start;
    int64_t lines = 0;
    for (;;) {
      const char* nl = findLineFeed(s, std::min(size_t(limit - s), kLineChunk));
      if (!nl || firstNul < nl) break;
      if (!deferring_) {
        const char* end = nl;
        while (end > s + 2 && end[-1] == '\r') --end;
        parseFace(s + 2, end, limit, ctx, corners_.data(), block_.triangles);  // CR or LF at end
      } else if (size_t(nl + 1 - start) >= room) {
        break;
      }
      s = nl + 1;
      ++lines;
      if (size_t(limit - s) < kLineChunk || s[0] != start[0] || s[1] != start[1] || (!faces && s[2] != ' ')) break;
    }
    if (lines == 0) return false;
    if (deferring_) {
      const size_t n = size_t(s - start);
      if (faces) {
        deferred_.addFaceLines(start, n, ctx);
      } else if (start[1] == 't') {
        totalVt_ += lines;
        deferred_.addTexcoordLines(start, n);
      } else {
        totalVn_ += lines;
        deferred_.addNormalLines(start, n);
      }
    }
    reader.skip(size_t(s - start));
    return true;
  }

  template <class Consumer>
  void statement(const char* text, size_t len, OutputBuffer& out, Consumer& finished) {
    const char* end = text + len;
    switch (text[0]) {
      case 'v':
        if (len < 2) return;
        if (text[1] == ' ') return vertex(text + 2, end);
        if (len < 3 || text[2] != ' ') return;
        if (text[1] == 't') return texcoord(text, end);
        if (text[1] == 'n') return normal(text, end);
        return;
      case 'f':
        if (len >= 2 && text[1] == ' ') face(text, end);
        return;
      case 'o':
        if (len >= 2 && text[1] == ' ') {
          finished(block_, deferred_);
          startObject(restAfter(text, len, 2));
        }
        return;
      case 'g':
        if (len >= 2 && text[1] == ' ' && block_.group.empty()) block_.group = restAfter(text, len, 2);
        return;
      case 'u':
        if (startsWith(text, len, "usemtl ")) useMaterial(restAfter(text, len, 7));
        return;
      case 'm':
        if (startsWith(text, len, "mtllib ")) putLine(out, std::string_view(text, len), {});
        return;
      default:
        return;
    }
  }

  void addPosition(const Vec3& v) {
    block_.positions.push_back(v);
    widen(block_.boundsMin, block_.boundsMax, v);
    ++totalV_;
    boundsWidened_ = true;
  }
  void vertex(const char* p, const char* end) {
    float xyz[3];
    readNumbers(p, end, xyz, 3);
    addPosition(Vec3{xyz[0], xyz[1], xyz[2]});
  }
  // texcoord(), normal() and face() take the whole statement, keyword included
  void texcoord(const char* line, const char* end) {
    ++totalVt_;
    if (keepsText(size_t(end - line))) return deferred_.addTexcoord(line, size_t(end - line));
    float uv[2];
    readNumbers(line + 3, end, uv, 2);
    block_.texcoords.push_back(Vec2{uv[0], uv[1]});
  }
  void normal(const char* line, const char* end) {
    ++totalVn_;
    if (keepsText(size_t(end - line))) return deferred_.addNormal(line, size_t(end - line));
    float xyz[3];
    readNumbers(line + 3, end, xyz, 3);
    block_.normals.push_back(Vec3{xyz[0], xyz[1], xyz[2]});
  }
  // the lists' sizes count the lines still kept as text too
  FaceContext faceContext() const {
    return FaceContext{IndexRange::of(block_.vBase, size_t(totalV_ - block_.vBase)),
                       IndexRange::of(block_.vtBase, size_t(totalVt_ - block_.vtBase)),
                       IndexRange::of(block_.vnBase, size_t(totalVn_ - block_.vnBase)), currentMaterial_};
  }
  void face(const char* line, const char* end) {
    const FaceContext ctx = faceContext();
    if (keepsText(size_t(end - line))) return deferred_.addFace(line, size_t(end - line), ctx);
    parseFace(line + 2, end, end, ctx, corners_.data(), block_.triangles);
  }

  // Whether a line of len bytes is kept as text: while the object may still be dropped as tiny and
  // its kept text stays within the cap. Once it may not, what was kept is parsed, so that the
  // block's lists stay in file order, and the rest of the object is parsed at once.
  bool keepsText(size_t len) {
    if (!deferring_) return false;
    if (boundsWidened_) {
      boundsWidened_ = false;
      if (!(extentOf(block_, options_.scale) < kKeptSize)) return stopDeferring();
    }
    if (deferred_.bytes() + len >= options_.keptBytes) return stopDeferring();
    return true;
  }
  bool stopDeferring() {
    deferred_.parseInto(block_, corners_.data());
    deferring_ = false;
    return false;
  }

  void startObject(std::string_view name) {
    block_.name.assign(name);
    block_.group.clear();
    block_.vBase = totalV_;
    block_.vtBase = totalVt_;
    block_.vnBase = totalVn_;
    block_.positions.clear();
    block_.texcoords.clear();
    block_.normals.clear();
    block_.materials.clear();
    block_.triangles.clear();
    block_.boundsMin = Vec3{1e30f, 1e30f, 1e30f};
    block_.boundsMax = Vec3{-1e30f, -1e30f, -1e30f};
    deferred_.clear();
    // a protected name is never dropped, so nothing of it is worth keeping as text
    deferring_ = options_.keptBytes > 0 && !isProtectedName(block_.name);
    boundsWidened_ = true;
    // a material set in one object stays in force in the next
    currentMaterial_ = -1;
    if (!currentMaterialName_.empty()) {
      block_.materials.push_back(currentMaterialName_);
      currentMaterial_ = 0;
    }
  }

  void useMaterial(std::string_view name) {
    currentMaterialName_.assign(name);
    auto& list = block_.materials;
    auto it = std::find(list.begin(), list.end(), currentMaterialName_);
    if (it == list.end()) it = list.insert(list.end(), currentMaterialName_);
    currentMaterial_ = int32_t(it - list.begin());
  }

  DeferOptions options_;
  VectorLineCache lines_;
  ObjBlock block_;
  DeferredText deferred_;
  bool deferring_ = false;
  bool boundsWidened_ = true;
  int64_t totalV_ = 0;
  int64_t totalVt_ = 0;
  int64_t totalVn_ = 0;
  std::string currentMaterialName_;
  int32_t currentMaterial_ = -1;
  std::vector<Corner> corners_ = std::vector<Corner>(kLineChunk / 2 + 1);
};

// A finished block whose deferred text is still unparsed: true when the size rules drop it, which
// its triangle count decides, with the statistics counted as flushObject() counts them; otherwise
// the text is parsed into the block, which flushObject() then takes.
bool droppedUnparsed(ObjBlock& block, DeferredText& deferred, Corner* corners, float scale, Stats& stats) {
  if (deferred.empty()) return false;
  if (!block.positions.empty()) {
    const int64_t triangles = int64_t(block.triangles.size()) + deferred.countTriangles();
    int cells = 0;
    // the name is not protected: such an object keeps no text
    if (triangles > 0 && chooseMode(extentOf(block, scale), size_t(triangles), cells) == Mode::drop) {
      ++stats.objsIn;
      stats.trisIn += triangles;
      ++stats.droppedTiny;
      return true;
    }
  }
  deferred.parseInto(block, corners);
  return false;
}

// ---------------------------------------------------------------------------------------------
// One run over an input

enum class RunResult { ok, readFailed, writeFailed };

// Both passes over src, every surviving object written to sink. The buffers are the block buffers
// of the input and the output; the input buffer must hold far more than one 8191-character piece.
// keptBytes caps the text an object that may be dropped keeps unparsed (0: none is kept).
RunResult optimizeStream(InputSource& src, OutputSink& sink, char* inBuf, size_t inCap, char* outBuf,
                         size_t outCap, float& scale, Stats& stats, size_t keptBytes = kKeptBytes) {
  g_outVCount = g_outVtCount = g_outVnCount = 0;
  stats = Stats{};
  ChunkReader reader(src, inBuf, inCap);
  if (!detectScale(reader, src, scale)) return RunResult::readFailed;

  OutputBuffer out(sink, outBuf, outCap);
  auto scratch = std::make_unique<Scratch>();  // large: the number texts
  const float runScale = scale;
  ObjReader objects(DeferOptions{runScale, keptBytes});
  bool read = objects.run(reader, src, out, [&](ObjBlock& block, DeferredText& deferred) {
    if (out.failed()) return;
    if (droppedUnparsed(block, deferred, objects.corners(), runScale, stats)) return;
    flushObject(block, out, runScale, stats, *scratch);
  });
  if (!out.flush()) return RunResult::writeFailed;
  return read ? RunResult::ok : RunResult::readFailed;
}

std::string reportLine(float scale, const Stats& s) {
  char buf[256];
  char* p = buf;
  auto text = [&p](std::string_view t) {
    std::memcpy(p, t.data(), t.size());
    p += t.size();
  };
  text("OK scale=");
  p = std::to_chars(p, buf + 64, double(scale), std::chars_format::fixed, 4).ptr;
  text(" objs=");
  p = putInt(p, s.objsIn);
  text("->");
  p = putInt(p, s.objsOut);
  text(" dropped_tiny=");
  p = putInt(p, s.droppedTiny);
  text(" decimated=");
  p = putInt(p, s.decimated);
  text(" tris=");
  p = putInt(p, s.trisIn);
  text("->");
  p = putInt(p, s.trisOut);
  text("\n");
  return std::string(buf, p);
}

// ---------------------------------------------------------------------------------------------
// Files

class FileSource : public InputSource {
 public:
  explicit FileSource(FILE* f) : f_(f) {}
  size_t read(char* dst, size_t n) override { return std::fread(dst, 1, n, f_); }
  bool rewind() override {
    std::clearerr(f_);
    return std::fseek(f_, 0, SEEK_SET) == 0;
  }
  bool failed() const override { return std::ferror(f_) != 0; }

 private:
  FILE* f_;
};

class FileSink : public OutputSink {
 public:
  explicit FileSink(FILE* f) : f_(f) {}
  bool write(const char* data, size_t n) override { return std::fwrite(data, 1, n, f_) == n; }

 private:
  FILE* f_;
};

inline bool isRegularFile(FILE* f) {
#ifdef _WIN32
  struct _stat64 st;
  return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

inline bool isDirectory(FILE* f) {
#ifdef _WIN32
  struct _stat64 st;
  return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
#else
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

}  // namespace vimo_opt

#ifndef VIMO_OPT_NO_MAIN

namespace {

using namespace vimo_opt;

constexpr size_t kStreamBuffer = 4194304;
// The program does its own block buffering, so these are the streams' buffers in all but name.
char inBuf[kStreamBuffer];
char outBuf[kStreamBuffer];

#ifdef _WIN32
using PathChar = wchar_t;
FILE* openFile(const wchar_t* path, bool forWriting) { return _wfopen(path, forWriting ? L"wb" : L"rb"); }
void removeFile(const wchar_t* path) { _wremove(path); }
void printCannotOpenInput(const wchar_t* path) { fwprintf(stderr, L"Cannot open input: %ls\n", path); }
void printCannotOpenOutput(const wchar_t* path) { fwprintf(stderr, L"Cannot open output: %ls\n", path); }
void printCannotRead(const wchar_t* path) { fwprintf(stderr, L"Cannot read input: %ls\n", path); }
void printCannotWrite(const wchar_t* path) { fwprintf(stderr, L"Cannot write output: %ls\n", path); }
#else
using PathChar = char;
FILE* openFile(const char* path, bool forWriting) { return std::fopen(path, forWriting ? "wb" : "rb"); }
void removeFile(const char* path) { std::remove(path); }
void printCannotOpenInput(const char* path) { std::fprintf(stderr, "Cannot open input: %s\n", path); }
void printCannotOpenOutput(const char* path) { std::fprintf(stderr, "Cannot open output: %s\n", path); }
void printCannotRead(const char* path) { std::fprintf(stderr, "Cannot read input: %s\n", path); }
void printCannotWrite(const char* path) { std::fprintf(stderr, "Cannot write output: %s\n", path); }
#endif

int runProgram(int argc, PathChar** argv) {
  if (argc < 3) {
    std::fputs("Usage: vimo-opt.exe <input.obj> <output.obj>\n", stderr);
    return 1;
  }
  const PathChar* inputPath = argv[1];
  const PathChar* outputPath = argv[2];

  FILE* in = openFile(inputPath, false);
  if (in && isDirectory(in)) {  // Linux opens a folder for reading; Windows does not
    std::fclose(in);
    in = nullptr;
  }
  if (!in) {
    printCannotOpenInput(inputPath);
    return 2;
  }
  FILE* out = openFile(outputPath, true);
  if (!out) {
    std::fclose(in);
    printCannotOpenOutput(outputPath);
    return 3;
  }
  // only a file this run created may be deleted again, never a device such as /dev/full
  const bool outputIsFile = isRegularFile(out);
  std::setvbuf(in, nullptr, _IONBF, 0);
  std::setvbuf(out, nullptr, _IONBF, 0);

  FileSource source(in);
  FileSink sink(out);
  float scale = 1.0f;
  Stats stats;
  RunResult result = optimizeStream(source, sink, inBuf, kStreamBuffer, outBuf, sizeof outBuf, scale, stats);

  std::fclose(in);
  if (std::fclose(out) != 0 && result == RunResult::ok) result = RunResult::writeFailed;
  if (result != RunResult::ok) {
    if (outputIsFile) removeFile(outputPath);
    if (result == RunResult::writeFailed) {
      printCannotWrite(outputPath);
      return 4;
    }
    printCannotRead(inputPath);
    return 2;
  }
  std::string report = reportLine(scale, stats);
  std::fputs(report.c_str(), stdout);
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return runProgram(argc, argv); }
#else
int main(int argc, char** argv) { return runProgram(argc, argv); }
#endif

#endif  // VIMO_OPT_NO_MAIN
