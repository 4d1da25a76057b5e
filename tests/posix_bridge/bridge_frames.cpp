/*
 * Turns requests, exit codes and frames into bytes and back on one number format: a text is its
 * size and bytes, a list its count and texts. The Take functions share a position that moves past
 * each value, so fields must be taken in the order they were put.
 */
#include "tests/posix_bridge/bridge_frames.h"

namespace lanqi::bridge {

namespace {

// Lowest byte first whatever the machine's own order: 300 (0x12c) becomes 2c 01 00 00.
void PutNumber(std::string& out, std::uint32_t number) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((number >> shift) & 0xff);
}

bool TakeNumber(const std::string& bytes, std::size_t& at, std::uint32_t& number) {
  if (bytes.size() < at + 4) return false;
  number = 0;
  // Goes through unsigned char because a plain char from 0x80 up may be negative and would set all
  // the higher bits.
  for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  at += 4;
  return true;
}

void PutText(std::string& out, const std::string& text) {
  PutNumber(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

bool TakeText(const std::string& bytes, std::size_t& at, std::string& text) {
  std::uint32_t size = 0;
  if (!TakeNumber(bytes, at, size) || bytes.size() < at + size) return false;
  text = bytes.substr(at, size);
  at += size;
  return true;
}

void PutList(std::string& out, const std::vector<std::string>& list) {
  PutNumber(out, static_cast<std::uint32_t>(list.size()));
  for (const std::string& text : list) PutText(out, text);
}

bool TakeList(const std::string& bytes, std::size_t& at, std::vector<std::string>& list) {
  std::uint32_t count = 0;
  if (!TakeNumber(bytes, at, count)) return false;
  list.resize(count);
  for (std::string& text : list)
    if (!TakeText(bytes, at, text)) return false;
  return true;
}

}  // namespace

std::string EncodeFrame(TFrame type, const std::string& bytes) {
  // The type byte and the text's size make the five-byte head ReadFrame expects.
  std::string frame(1, static_cast<char>(type));
  PutText(frame, bytes);
  return frame;
}

std::string EncodeRequest(const TRequest& request) {
  std::string bytes;
  PutText(bytes, request.Program);
  PutText(bytes, request.Folder);
  PutList(bytes, request.Arguments);
  PutList(bytes, request.Environment);
  return bytes;
}

bool DecodeRequest(const std::string& bytes, TRequest& request) {
  std::size_t at = 0;
  // Bytes left over make it no request either. On false, request may already be partly filled.
  return TakeText(bytes, at, request.Program) && TakeText(bytes, at, request.Folder) &&
         TakeList(bytes, at, request.Arguments) && TakeList(bytes, at, request.Environment) && at == bytes.size();
}

std::string EncodeExitCode(int code) {
  std::string bytes;
  PutNumber(bytes, static_cast<std::uint32_t>(code));
  return bytes;
}

int DecodeExitCode(const std::string& bytes) {
  std::size_t at = 0;
  // Stays 1 when fewer than four bytes came, so a broken frame reads as a failure, not as success.
  std::uint32_t code = 1;
  TakeNumber(bytes, at, code);
  return static_cast<int>(code);
}

}  // namespace lanqi::bridge
