// A stand-in for one of Git for Windows' POSIX programs (bash.exe, sh.exe, ssh.exe,
// ssh-keygen.exe: copies of this program named so), for the tests under Wine: it hands its name,
// arguments, working folder, environment and standard input to the bridge on 127.0.0.1 (the port
// in LANQI_POSIX_BRIDGE_PORT), which runs the Linux program of that name, and gives back its
// output, error output and exit code. Ended, it ends that program.
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <thread>

#include "tests/posix_bridge/bridge_frames.h"
#include "tests/posix_bridge/msys_command_line.h"

namespace {

using lanqi::bridge::TFrame;

std::string Utf8(const wchar_t* wide, int size = -1) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, size, text.data(), bytes, nullptr, nullptr);
  if (size < 0 && !text.empty()) text.pop_back();  // the terminating zero
  return text;
}

[[noreturn]] void Fail(const std::string& why) {
  const std::string line = "posix stand-in: " + why + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ExitProcess(127);
}

lanqi::bridge::TRequest OwnRequest() {
  lanqi::bridge::TRequest request;
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::string name = Utf8(path);
  name = name.substr(name.find_last_of("\\/") + 1);
  if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) name.resize(name.size() - 4);
  request.Program = name;
  wchar_t folder[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(MAX_PATH * 4, folder);
  request.Folder = Utf8(folder);
  // An MSYS2 program reads its command line by MSYS2's rule, not by Windows' one.
  request.Arguments = lanqi::bridge::MsysArguments(Utf8(GetCommandLineW()));
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
    if (*entry != L'=') request.Environment.push_back(Utf8(entry));
  FreeEnvironmentStringsW(block);
  return request;
}

bool SendAll(SOCKET socket, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const int sent = send(socket, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

void WriteAll(HANDLE handle, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) || written == 0)
      return;
    done += written;
  }
}

}  // namespace

int main() {
  char port[16] = {};
  if (GetEnvironmentVariableA("LANQI_POSIX_BRIDGE_PORT", port, sizeof port) == 0) Fail("LANQI_POSIX_BRIDGE_PORT is not set");
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) Fail("no sockets");
  const SOCKET bridge = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bridge == INVALID_SOCKET || connect(bridge, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    Fail("the bridge on port " + std::string(port) + " does not answer");
  if (!SendAll(bridge, lanqi::bridge::EncodeFrame(TFrame::Request, lanqi::bridge::EncodeRequest(OwnRequest()))))
    Fail("the bridge went away");
  // Standard input goes on while the output comes back.
  std::thread([bridge] {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[65536];
    DWORD got = 0;
    while (input && input != INVALID_HANDLE_VALUE && ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0)
      if (!SendAll(bridge, lanqi::bridge::EncodeFrame(TFrame::Input, std::string(buffer, got)))) return;
    SendAll(bridge, lanqi::bridge::EncodeFrame(TFrame::InputEnd, ""));
  }).detach();
  const auto readBridge = [bridge](char* into, std::size_t count) { return static_cast<long>(recv(bridge, into, static_cast<int>(count), 0)); };
  TFrame type{};
  std::string bytes;
  while (lanqi::bridge::ReadFrame(readBridge, type, bytes)) {
    if (type == TFrame::Output) WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
    if (type == TFrame::Error) WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
    if (type == TFrame::Exit) ExitProcess(static_cast<UINT>(lanqi::bridge::DecodeExitCode(bytes)));
  }
  Fail("the bridge went away before the program ended");
}
