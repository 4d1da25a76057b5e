#include "safe_file_writer.h"

#include <random>

#include "app_errors.h"
#include "app_platform.h"

namespace lanqi {

namespace {

EAppError WriteFailure(const std::filesystem::path& target) {
  return EAppError("无法写入文件“" + PathToUtf8(target) + "”");
}

}  // namespace

TSafeFileWriter::TSafeFileWriter(std::filesystem::path target) : FTarget(std::move(target)) {
  std::random_device random;
  FTemporary = FTarget;
  FTemporary += ".downloading-" + std::to_string(random() % 1000000);
  FFile.open(FTemporary, std::ios::binary | std::ios::trunc);
  if (!FFile) throw WriteFailure(FTarget);
}

TSafeFileWriter::~TSafeFileWriter() {
  if (FCommitted) return;
  FFile.close();
  std::error_code ec;
  std::filesystem::remove(FTemporary, ec);
}

void TSafeFileWriter::Write(std::string_view bytes) {
  FFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!FFile) throw WriteFailure(FTarget);
}

void TSafeFileWriter::Commit() {
  FFile.close();
  if (!FFile) throw WriteFailure(FTarget);
  std::error_code ec;
  std::filesystem::rename(FTemporary, FTarget, ec);
  if (ec) throw WriteFailure(FTarget);
  FCommitted = true;
}

}  // namespace lanqi
