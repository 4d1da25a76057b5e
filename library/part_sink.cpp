/*
 * The caller's Put and the worker's Run share one lock and one condition variable: Put queues a
 * part, Run takes it out and writes and hashes it with the lock released. A write error is kept in
 * FFailure and raised again in the caller's next Put or Finish. No Put may follow Finish, which
 * ends the worker.
 */
#include "library/part_sink.h"

namespace lanqi {

namespace {

constexpr std::size_t MostWaiting = 2;

}  // namespace

TPartSink::TPartSink(TSafeFileWriter& writer) : FWriter(writer), FThread([this] { Run(); }) {}

TPartSink::~TPartSink() { Stop(); }

void TPartSink::Stop() {
  {
    std::lock_guard lock(FLock);
    FClosing = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TPartSink::Put(std::string& bytes) {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [this] { return FWaiting.size() < MostWaiting || FFailure; });
  if (FFailure) std::rethrow_exception(FFailure);
  FWaiting.push_back(std::move(bytes));
  bytes.clear();
  if (!FSpare.empty()) {
    // The spare still holds an old part's bytes, so the caller must replace them.
    bytes.swap(FSpare.back());
    FSpare.pop_back();
  }
  FChanged.notify_all();
}

std::uint64_t TPartSink::Finish(std::string& sha256) {
  {
    std::unique_lock lock(FLock);
    // FBusy covers the part already out of the queue but not yet written.
    FChanged.wait(lock, [this] { return (FWaiting.empty() && !FBusy) || FFailure; });
    if (FFailure) std::rethrow_exception(FFailure);
  }
  Stop();
  // Read without the lock: the worker that changes them has been joined.
  sha256 = FSha256.HexDigest();
  return FSize;
}

void TPartSink::Run() {
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return !FWaiting.empty() || FClosing; });
    if (FClosing || FFailure) return;
    std::string part = std::move(FWaiting.front());
    FWaiting.pop_front();
    FBusy = true;
    lock.unlock();
    try {
      FWriter.Write(part);
      FSha256.Update(part);
      FSize += part.size();
    } catch (...) {
      lock.lock();
      FFailure = std::current_exception();
      FBusy = false;
      FChanged.notify_all();
      return;
    }
    lock.lock();
    FBusy = false;
    FSpare.push_back(std::move(part));
    FChanged.notify_all();
  }
}

}  // namespace lanqi
