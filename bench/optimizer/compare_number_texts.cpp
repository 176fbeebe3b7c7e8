// Exhaustive checks of the writer's own number texts against the library's: the integer text of a
// coordinate against the library's fixed-point text for every one of the 2^32 float bit patterns at
// both precisions, and the face-index text against the library's integer text for every index from
// -1000 to 2^32. Run on demand, never by the tests.
//   g++ -O2 -std=c++20 -pthread bench/optimizer/compare_number_texts.cpp -o compare_number_texts
//   ./compare_number_texts [threads]
#define VIMO_OPT_NO_MAIN
#include "../../optimizer/obj_opt.cpp"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// check(v, same) for every v from first to last, spread over the threads; check calls same(mine,
// library's, detail) for each pair of texts it compares. Prints the first differences and the totals; true when none
// differ.
template <class Check>
bool compareAll(const char* title, int64_t first, int64_t last, unsigned threads, Check check) {
  std::atomic<uint64_t> compared{0}, differing{0};
  std::mutex printing;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      uint64_t mine = 0, bad = 0;
      int64_t v = first + int64_t(t);
      auto same = [&](std::string_view a, std::string_view l, int detail) {
        ++mine;
        if (a == l || ++bad > 5) return;
        std::lock_guard<std::mutex> lock(printing);
        std::printf("differs: %s at %" PRId64 " (%d): '%.*s' against '%.*s'\n", title, v, detail, int(a.size()),
                    a.data(), int(l.size()), l.data());
      };
      for (; v <= last; v += int64_t(threads)) check(v, same);
      compared += mine;
      differing += bad;
    });
  }
  for (std::thread& th : pool) th.join();
  std::printf("compared %" PRIu64 " texts (%s): %" PRIu64 " differ\n", compared.load(), title, differing.load());
  return differing.load() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? unsigned(std::atoi(argv[1])) : 6;
  const bool coordinates =
      compareAll("every float at precisions 3 and 4", 0, UINT32_MAX, threads, [](int64_t bits, auto& same) {
        float value;
        const uint32_t b = uint32_t(bits);
        std::memcpy(&value, &b, sizeof value);
        for (int precision : {3, 4}) {
          char a[64], l[64];
          const size_t na = vimo_opt::numberText(value, precision, a);
          const size_t nl = vimo_opt::numberTextByLibrary(value, precision, l);
          same({a, na}, {l, nl}, precision);
        }
      });
  const bool indices =
      compareAll("every face index from -1000 to 2^32", -1000, int64_t(1) << 32, threads, [](int64_t v, auto& same) {
        char a[40], l[40];
        const char* ea = vimo_opt::putIndex(a, v);
        const char* el = vimo_opt::putInt(l, v);
        same({a, size_t(ea - a)}, {l, size_t(el - l)}, 0);
      });
  return coordinates && indices ? 0 : 1;
}
