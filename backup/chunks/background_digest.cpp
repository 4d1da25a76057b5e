/*
 * Passes pieces of data through a short bounded queue to one worker thread that hashes them in
 * order. FMutex guards the queue and the end flag, and FChanged wakes both sides. The caller hands
 * over everything with Update and then calls HexDigest once, since that ends and joins the thread.
 */
#include "backup/chunks/background_digest.h"

namespace lanqi {

namespace {

// Pieces waiting at most: a few chunks of the largest size.
constexpr std::size_t QueuedPieces = 4;

}  // namespace

TBackgroundDigest::TBackgroundDigest(TDigestKind kind) : FDigest(kind), FThread([this] { Work(); }) {}

TBackgroundDigest::~TBackgroundDigest() {
  {
    const std::lock_guard lock(FMutex);
    FEnded = true;
  }
  FChanged.notify_all();
  // Already joined if HexDigest was called. Otherwise the wait is needed, because destroying a
  // running std::thread ends the program.
  if (FThread.joinable()) FThread.join();
}

void TBackgroundDigest::Update(std::string_view bytes) {
  std::string piece(bytes);
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [this] { return FQueue.size() < QueuedPieces; });
  FQueue.push_back(std::move(piece));
  lock.unlock();
  FChanged.notify_all();
}

std::string TBackgroundDigest::HexDigest() {
  {
    const std::lock_guard lock(FMutex);
    FEnded = true;
  }
  FChanged.notify_all();
  FThread.join();
  return FDigest.HexDigest();
}

void TBackgroundDigest::Work() {
  for (;;) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FQueue.empty() || FEnded; });
    // Reached with an empty queue only after the end was set, so pieces still waiting at that
    // moment are hashed first.
    if (FQueue.empty()) return;
    std::string piece = std::move(FQueue.front());
    FQueue.pop_front();
    lock.unlock();
    FChanged.notify_all();
    // Hashed without the lock, so Update can queue meanwhile. No other thread touches FDigest
    // until the join in HexDigest.
    FDigest.Update(piece);
  }
}

}  // namespace lanqi
