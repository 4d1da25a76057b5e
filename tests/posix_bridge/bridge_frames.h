// What the stand-ins of Git for Windows' POSIX programs and the bridge that runs the Linux
// programs say to each other over one TCP connection on 127.0.0.1: frames of a type byte, a byte
// count (uint32 little-endian) and the bytes.
//   stand-in → bridge: the request (once), standard input, its end;
//   bridge → stand-in: standard output, error output, the exit code (last).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lanqi::bridge {

enum class TFrame : char { Request = 'R', Input = 'I', InputEnd = 'E', Output = '1', Error = '2', Exit = 'C' };

// Who is to run what: the program's name (bash, sh, ssh, ssh-keygen), the working folder, the
// arguments after the program and the environment ("NAME=value"), all as the Windows side has them.
struct TRequest {
  std::string Program;
  std::string Folder;
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
};

std::string EncodeFrame(TFrame type, const std::string& bytes);
std::string EncodeRequest(const TRequest& request);
// False when the bytes are no request.
bool DecodeRequest(const std::string& bytes, TRequest& request);
std::string EncodeExitCode(int code);
int DecodeExitCode(const std::string& bytes);

// Reads one frame with read(buffer, count) → bytes read (0 at the end); false at the end.
template <class TRead>
bool ReadFrame(TRead read, TFrame& type, std::string& bytes) {
  const auto readAll = [&](char* into, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
      const long got = read(into + done, count - done);
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  };
  unsigned char head[5];
  if (!readAll(reinterpret_cast<char*>(head), sizeof head)) return false;
  type = static_cast<TFrame>(head[0]);
  const std::uint32_t size = head[1] | head[2] << 8 | head[3] << 16 | static_cast<std::uint32_t>(head[4]) << 24;
  bytes.resize(size);
  return size == 0 || readAll(bytes.data(), size);
}

}  // namespace lanqi::bridge
