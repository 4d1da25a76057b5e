/*
 * A worker thread reads the file in order, hashing each part before queueing it, while the caller
 * takes parts with Next until it returns false and then calls Finish for the digest. One lock
 * guards the queue, the spare buffers and the flags; the stream and the hash are used outside it
 * because just the worker touches them while it reads.
 */
#include "library/part_source.h"

#include "core/app_errors.h"
#include "core/utf8_path.h"

namespace lanqi {

namespace {

constexpr std::size_t MostReady = 2;

EAppError ChangedWhileRead(const std::string& fileText) {
  return EAppError("读取文件“" + fileText + "”时出错：文件在上传过程中被改动或无法读取");
}

}  // namespace

TPartSource::TPartSource(const std::filesystem::path& file, std::uint64_t size, std::size_t partSize)
    : FFileText(PathToUtf8(file)), FFile(file), FInput(file, std::ios::binary), FSize(size), FPartSize(partSize) {
  std::error_code ec;
  FWriteTime = std::filesystem::last_write_time(file, ec);
  if (!FInput || ec) throw EAppError("无法读取文件“" + FFileText + "”");
  // Started last, when all members are ready and nothing more can throw; destroying a running
  // std::thread would end the program.
  FThread = std::thread([this] { Run(); });
}

TPartSource::~TPartSource() { Stop(); }

void TPartSource::Stop() {
  {
    std::lock_guard lock(FLock);
    FClosing = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

bool TPartSource::Next(std::string& bytes) {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [this] { return !FReady.empty() || FAllRead || FFailure; });
  // A failure goes before parts still queued, which are then not handed out.
  if (FFailure) std::rethrow_exception(FFailure);
  if (FReady.empty()) return false;
  if (bytes.capacity() > 0) FSpare.push_back(std::move(bytes));
  bytes = std::move(FReady.front());
  FReady.pop_front();
  FChanged.notify_all();
  return true;
}

std::string TPartSource::Finish() {
  std::error_code sizeError, timeError;
  // Run stops at FSize, so a file that grew meanwhile shows only here, by its size or write time.
  if (std::filesystem::file_size(FFile, sizeError) != FSize ||
      std::filesystem::last_write_time(FFile, timeError) != FWriteTime || sizeError || timeError)
    throw ChangedWhileRead(FFileText);
  return FSha256.HexDigest();
}

void TPartSource::Run() {
  std::uint64_t position = 0;
  std::unique_lock lock(FLock);
  while (position < FSize) {
    FChanged.wait(lock, [this] { return FReady.size() < MostReady || FClosing; });
    if (FClosing) return;
    std::string part;
    if (!FSpare.empty()) {
      part.swap(FSpare.back());
      FSpare.pop_back();
    }
    lock.unlock();
    // With 10 bytes and parts of 4 this gives 4, 4 and 2. FPartSize must be above 0, or position
    // would not advance.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(FPartSize, FSize - position));
    part.resize(wanted);
    FInput.read(part.data(), static_cast<std::streamsize>(wanted));
    const bool whole = static_cast<std::size_t>(FInput.gcount()) == wanted;
    if (whole) FSha256.Update(part);
    lock.lock();
    if (!whole) {
      FFailure = std::make_exception_ptr(ChangedWhileRead(FFileText));
      FChanged.notify_all();
      return;
    }
    position += wanted;
    FReady.push_back(std::move(part));
    FChanged.notify_all();
  }
  FAllRead = true;
  FChanged.notify_all();
}

}  // namespace lanqi
