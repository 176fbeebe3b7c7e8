// Exhaustive check of the writer's face-index text against the library's: every index from -1000 to
// 2^32 (the side-by-side digits below 10^8, the library above). Run on demand, never by the tests.
//   g++ -O2 -std=c++20 -pthread bench/optimizer/compare_index_texts.cpp -o compare_index_texts
//   ./compare_index_texts [threads]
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
  constexpr int64_t kFirst = -1000, kLast = int64_t(1) << 32;
  std::atomic<uint64_t> compared{0}, differing{0};
  std::mutex printing;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      uint64_t mine = 0, bad = 0;
      for (int64_t v = kFirst + t; v <= kLast; v += threads) {
        char a[40], l[40];
        const char* ea = vimo_opt::putIndex(a, v);
        const char* el = vimo_opt::putInt(l, v);
        ++mine;
        if (ea - a != el - l || std::memcmp(a, l, size_t(el - l)) != 0) {
          if (++bad <= 5) {
            std::lock_guard<std::mutex> lock(printing);
            std::printf("differs at %" PRId64 ": '%.*s' against '%.*s'\n", v, int(ea - a), a, int(el - l), l);
          }
        }
      }
      compared += mine;
      differing += bad;
    });
  }
  for (std::thread& th : pool) th.join();
  std::printf("compared %" PRIu64 " indices from %" PRId64 " to %" PRId64 ": %" PRIu64 " differ\n",
              compared.load(), kFirst, kLast, differing.load());
  return differing.load() == 0 ? 0 : 1;
}
