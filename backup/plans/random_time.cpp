#include "backup/plans/random_time.h"

#include <chrono>
#include <random>

namespace lanqi {

namespace {

std::mt19937& Generator() {
  static std::mt19937 generator = [] {
    std::random_device device;
    // The clock adds what a weak random device might lack; two processes never share both.
    const auto ticks = static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::seed_seq seeds{device(), device(), device(), ticks};
    return std::mt19937(seeds);
  }();
  return generator;
}

}  // namespace

int RandomBackupMinuteOfDay() {
  std::uniform_int_distribution<int> minutes(12 * 60, 16 * 60 - 1);
  return minutes(Generator());
}

}  // namespace lanqi
