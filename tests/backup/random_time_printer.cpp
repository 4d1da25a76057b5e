// Prints a few random backup times of this process, one minute of the day after the other.
#include <iostream>

#include "backup/plans/random_time.h"

int main() {
  for (int i = 0; i < 8; ++i) std::cout << lanqi::RandomBackupMinuteOfDay() << ' ';
  std::cout << '\n';
}
