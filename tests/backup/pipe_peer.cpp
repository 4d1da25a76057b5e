// pipe_peer: answers requests on its input as a batch reader of git does. A line "N" gets the
// header "N bytes", N bytes (byte i is i % 251) and a line end; "exit K" ends with K. Before
// its first answer it writes 256 KiB to its error output, more than a pipe holds.
#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  for (int i = 0; i < 256; ++i) std::fprintf(stderr, "%01023d\n", i);
  std::fprintf(stderr, "peer: error output ends\n");
  std::fflush(stderr);
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("exit ", 0) == 0) return std::stoi(line.substr(5));
    const std::size_t size = std::stoul(line);
    std::printf("%zu bytes\n", size);
    for (std::size_t i = 0; i < size; ++i) std::putchar(static_cast<int>(i % 251));
    std::putchar('\n');
    std::fflush(stdout);
  }
  return 0;
}
