// Prints CompareDateWithNow for each YEAR MONTH DAY triple of its arguments, one result a line;
// the date tests run it under faketime to fix "now".
#include "Common/DateHelpers.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  for (int i = 1; i + 2 < argc; i += 3) {
    std::printf("%d\n", CompareDateWithNow(std::atoi(argv[i]), std::atoi(argv[i + 1]),
                                           std::atoi(argv[i + 2])));
  }
  return 0;
}
