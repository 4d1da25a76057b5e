#include "library/file_parts.h"

#include "core/app_errors.h"
#include "library/db_error.h"
#include "core/utf8_path.h"
#include "library/db_query.h"
#include "library/dm.h"
#include "library/safe_file_writer.h"
#include "library/part_sink.h"
#include "library/part_source.h"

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
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) throw EAppError("无法读取文件“" + PathToUtf8(file) + "”");
  TPartSource source(file, size, FilePartSize);

  DeleteFileParts(connection, swId);
  TDBQuery query(connection);
  query.SetSQL("insert into software_file_data(sw_id, part_no, file_data) values(:sw_id, :part_no, :file_data)");
  query.ParamByName("sw_id").SetInt64(swId);
  std::string part;
  std::uint64_t position = 0;
  for (std::int32_t partNo = 0; source.Next(part); ++partNo) {
    position += part.size();
    query.ParamByName("part_no").SetInt32(partNo);
    query.ParamByName("file_data").SetBlob(part);
    query.ExecSQL();
    if (afterPart) afterPart(position, size);
  }
  const std::string sha256 = source.Finish();
  query.SetSQL(
      "insert into software_file_digest(sw_id, file_size, sha256) values(:sw_id, :file_size, :sha256) "
      "on duplicate key update file_size=values(file_size), sha256=values(sha256)");
  query.ParamByName("sw_id").SetInt64(swId);
  query.ParamByName("file_size").SetInt64(static_cast<std::int64_t>(size));
  query.ParamByName("sha256").SetText(sha256);
  query.ExecSQL();
}

void DeleteFileParts(TDBConnection& connection, std::int64_t swId) {
  constexpr int partsAStatement = 8;
  TDBQuery query(connection);
  query.SetSQL("delete from software_file_data where sw_id=:sw_id order by part_no limit " + std::to_string(partsAStatement));
  query.ParamByName("sw_id").SetInt64(swId);
  do query.ExecSQL();
  while (query.RowsAffected() == partsAStatement);
}

TStoredFile ReadStoredFile(TDBConnection& connection, std::int64_t swId) {
  EnsureConnected(connection);
  TDBQuery query(connection);
  query.SetSQL(
      "select coalesce(d.file_size, (select sum(p.part_size) from software_file_data p where p.sw_id=:sw_id), 0), "
      "d.sha256 from (select :sw_id as sw_id) k left join software_file_digest d on d.sw_id=k.sw_id");
  query.ParamByName("sw_id").SetInt64(swId);
  OpenQuery(query);
  TStoredFile stored;
  stored.Size = static_cast<std::uint64_t>(query.Field(0).AsInt64());
  if (!query.Field(1).IsNull()) stored.Sha256 = query.Field(1).AsString();
  return stored;
}

std::int64_t CountFileParts(TDBConnection& connection, std::int64_t swId) {
  TDBQuery query(connection);
  query.SetSQL("select count(*) from software_file_data where sw_id=:sw_id");
  query.ParamByName("sw_id").SetInt64(swId);
  query.Open();
  return query.Field(0).AsInt64();
}

namespace {

// How often a download whose connection was lost goes on where it was.
constexpr int Resumes = 3;

// The parts of one entry as they arrive, checked and handed to the sink; it remembers how far it
// got, so that after a lost connection it goes on from the first part not yet written.
class TPartStream {
 public:
  TPartStream(std::int64_t swId, TPartSink& sink, std::optional<std::int64_t> expectedParts, const TPartProgress& afterPart)
      : FSwId(swId), FSink(sink), FExpectedParts(expectedParts), FAfterPart(afterPart) {}

  void ReadRest(TDBConnection& connection) {
    TDBQuery query(connection);
    query.SetSQL(
        "select part_no, file_data from software_file_data where sw_id=:sw_id and part_no>=:first order by part_no");
    query.ParamByName("sw_id").SetInt64(FSwId);
    query.ParamByName("first").SetInt64(FPartsDone);
    query.OpenStreaming();
    for (; !query.Eof(); query.Next()) {
      // The part's bytes change hands uncopied; the next part is read into a spare buffer.
      query.MutableField(1).SwapBytes(FBytes);
      // Only the last part may be shorter than a whole part, and no part may be empty or larger.
      if (query.Field(0).AsInt64() != FPartsDone || FLastSize != FilePartSize || FBytes.empty() ||
          FBytes.size() > FilePartSize)
        throw IncompleteParts();
      FLastSize = FBytes.size();
      FSink.Put(FBytes);
      ++FPartsDone;
      if (FAfterPart)
        FAfterPart(static_cast<std::uint64_t>(FPartsDone), static_cast<std::uint64_t>(FExpectedParts.value_or(0)));
    }
    if (FExpectedParts && FPartsDone != *FExpectedParts) throw IncompleteParts();
    query.Close();
  }

 private:
  std::int64_t FSwId;
  TPartSink& FSink;
  std::optional<std::int64_t> FExpectedParts;
  const TPartProgress& FAfterPart;
  std::int64_t FPartsDone = 0;
  std::size_t FLastSize = FilePartSize;
  std::string FBytes;
};

}  // namespace

void WriteFilePartsTo(TDBConnection& connection, std::int64_t swId, TSafeFileWriter& writer,
                      std::optional<std::int64_t> expectedParts, const TPartProgress& afterPart) {
  const bool inTransaction = connection.InTransaction();
  const std::optional<TFileDigest> digest = ReadDigest(connection, swId);
  TPartSink sink(writer);
  TPartStream stream(swId, sink, expectedParts, afterPart);
  for (int resumed = 0;;) {
    try {
      stream.ReadRest(connection);
      break;
    } catch (const EDBError& error) {
      // A download goes on where it was, on the next server that answers; a loss that no
      // server makes good is reported as the loss itself.
      if (!error.ConnectionLost() || resumed++ == Resumes || !ReopenAfterLoss(connection)) throw;
      if (inTransaction) connection.StartTransaction();
    }
  }
  std::string sha256;
  const std::uint64_t size = sink.Finish(sha256);
  // A resumed file is the stored one only when both match; an entry changed meanwhile fails here.
  if (digest && (digest->Size != size || digest->Sha256 != sha256))
    throw EAppError("数据库中软件文件已损坏：与上传时的大小或SHA-256校验值不符");
}

}  // namespace lanqi
