#include "library/file_parts.h"

#include <fstream>
#include <vector>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "library/db_query.h"
#include "library/safe_file_writer.h"
#include "library/part_sink.h"
#include "platform/sha256.h"

namespace lanqi {

namespace {

EAppError IncompleteParts() { return EAppError("数据库中软件文件不完整"); }

// The size and SHA-256 stored with the entry's file, when it was stored with them.
struct TFileDigest {
  std::uint64_t Size = 0;
  std::string Sha256;
};

std::optional<TFileDigest> ReadDigest(TDBConnection& connection, std::int64_t swId) {
  TDBQuery query(connection);
  query.SetSQL("select file_size, sha256 from software_file_digest where sw_id=:sw_id");
  query.ParamByName("sw_id").SetInt64(swId);
  query.Open();
  if (query.Eof()) return std::nullopt;
  return TFileDigest{static_cast<std::uint64_t>(query.Field(0).AsInt64()), query.Field(1).AsString()};
}

}  // namespace

std::string LastPathComponent(const std::string& storedName) {
  const auto lastDelimiter = storedName.find_last_of("/\\");
  return lastDelimiter == std::string::npos ? storedName : storedName.substr(lastDelimiter + 1);
}

void StoreFileParts(TDBConnection& connection, std::int64_t swId, const std::filesystem::path& file,
                    const TPartProgress& afterPart) {
  const std::string fileText = PathToUtf8(file);
  std::ifstream input(file, std::ios::binary);
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (!input || ec) throw EAppError("无法读取文件“" + fileText + "”");

  TDBQuery query(connection);
  query.SetSQL("delete from software_file_data where sw_id=:sw_id");
  query.ParamByName("sw_id").SetInt64(swId);
  query.ExecSQL();

  query.SetSQL("insert into software_file_data(sw_id, part_no, file_data) values(:sw_id, :part_no, :file_data)");
  query.ParamByName("sw_id").SetInt64(swId);
  std::vector<char> buffer(FilePartSize);
  TSha256 sha256;
  std::uint64_t position = 0;
  for (std::int32_t partNo = 0; position < size; ++partNo) {
    const std::uint64_t wanted = std::min<std::uint64_t>(FilePartSize, size - position);
    input.read(buffer.data(), static_cast<std::streamsize>(wanted));
    if (static_cast<std::uint64_t>(input.gcount()) != wanted)
      throw EAppError("读取文件“" + fileText + "”时出错：文件在上传过程中被改动或无法读取");
    position += wanted;
    sha256.Update(std::string_view(buffer.data(), wanted));
    query.ParamByName("part_no").SetInt32(partNo);
    query.ParamByName("file_data").SetBlob(std::string_view(buffer.data(), wanted));
    query.ExecSQL();
    if (afterPart) afterPart(position, size);
  }
  query.SetSQL(
      "insert into software_file_digest(sw_id, file_size, sha256) values(:sw_id, :file_size, :sha256) "
      "on duplicate key update file_size=values(file_size), sha256=values(sha256)");
  query.ParamByName("sw_id").SetInt64(swId);
  query.ParamByName("file_size").SetInt64(static_cast<std::int64_t>(size));
  query.ParamByName("sha256").SetText(sha256.HexDigest());
  query.ExecSQL();
}

std::int64_t CountFileParts(TDBConnection& connection, std::int64_t swId) {
  TDBQuery query(connection);
  query.SetSQL("select count(*) from software_file_data where sw_id=:sw_id");
  query.ParamByName("sw_id").SetInt64(swId);
  query.Open();
  return query.Field(0).AsInt64();
}

void WriteFilePartsTo(TDBConnection& connection, std::int64_t swId, TSafeFileWriter& writer,
                      std::optional<std::int64_t> expectedParts, const TPartProgress& afterPart) {
  const std::optional<TFileDigest> digest = ReadDigest(connection, swId);
  TPartSink sink(writer);
  std::string bytes;
  TDBQuery query(connection);
  query.SetSQL("select part_no, file_data from software_file_data where sw_id=:sw_id order by part_no");
  query.ParamByName("sw_id").SetInt64(swId);
  query.OpenStreaming();
  std::int64_t partsDone = 0;
  std::size_t lastSize = FilePartSize;
  for (; !query.Eof(); query.Next()) {
    // The part's bytes change hands uncopied; the next part is read into a spare buffer.
    query.MutableField(1).SwapBytes(bytes);
    // Only the last part may be shorter than a whole part, and no part may be empty or larger.
    if (query.Field(0).AsInt64() != partsDone || lastSize != FilePartSize || bytes.empty() ||
        bytes.size() > FilePartSize)
      throw IncompleteParts();
    lastSize = bytes.size();
    sink.Put(bytes);
    ++partsDone;
    if (afterPart) afterPart(static_cast<std::uint64_t>(partsDone), static_cast<std::uint64_t>(expectedParts.value_or(0)));
  }
  if (expectedParts && partsDone != *expectedParts) throw IncompleteParts();
  std::string sha256;
  const std::uint64_t size = sink.Finish(sha256);
  if (digest && (digest->Size != size || digest->Sha256 != sha256))
    throw EAppError("数据库中软件文件已损坏：与上传时的大小或SHA-256校验值不符");
  query.Close();
}

}  // namespace lanqi
