// Exhaustive check of the writer's integer number text against the library's fixed-point text:
// every one of the 2^32 float bit patterns, at both precisions. Run on demand, never by the tests.
//   g++ -O2 -std=c++20 -pthread bench/optimizer/compare_number_texts.cpp -o compare_number_texts
//   ./compare_number_texts [threads]
#define VIMO_OPT_NO_MAIN
#include "../../optimizer/obj_opt.cpp"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? unsigned(std::atoi(argv[1])) : 6;
  std::atomic<uint64_t> compared{0}, differing{0};
  std::mutex printing;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      uint64_t mine = 0, bad = 0;
      for (uint64_t bits = t; bits <= UINT32_MAX; bits += threads) {
        float value;
        const uint32_t b = uint32_t(bits);
        std::memcpy(&value, &b, sizeof value);
        for (int precision : {3, 4}) {
          char a[64], l[64];
          const size_t na = vimo_opt::numberText(value, precision, a);
          const size_t nl = vimo_opt::numberTextByLibrary(value, precision, l);
          ++mine;
          if (na != nl || std::memcmp(a, l, na) != 0) {
            if (++bad <= 5) {
              std::lock_guard<std::mutex> lock(printing);
              std::printf("differs: bits 0x%08" PRIx32 " precision %d: '%.*s' vs '%.*s'\n", b, precision, int(na), a,
                          int(nl), l);
            }
          }
        }
      }
      compared += mine;
      differing += bad;
    });
  }
  for (std::thread& t : pool) t.join();
  std::printf("compared %" PRIu64 " texts (every float at precisions 3 and 4): %" PRIu64 " differ\n",
              compared.load(), differing.load());
  return differing.load() == 0 ? 0 : 1;
}
