/*
 * Keeps the configuration file as a list of raw lines and finds values by scanning it, so lines it
 * does not understand, and the order of all lines, survive a rewrite. The constructor loads the
 * file; SetValue changes the list and marks it modified, and Save writes it out, either at once
 * with auto-save or from the destructor. Where a key occurs twice, reading and writing both use
 * the first line.
 */
#include "core/app_cfg.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/app_def.h"
#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "core/base64_lenient.h"
#include "core/str_to_int.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Accepts CRLF, LF and a lone CR as line ends and keeps empty lines inside the text. A line end at
// the very end adds no empty line, so loading and saving again does not make the file grow.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string TrimmedOr(const std::string& value, const char* fallback) {
  std::string trimmed = TrimBlanksAndControls(value);
  return trimmed.empty() ? fallback : trimmed;
}

}  // namespace


// When Load throws, the object never comes into being and its destructor does not run, so an
// unreadable file is not overwritten.
TAppConfig::TAppConfig(const std::string& fileName, bool autoSave) : FAutoSave(autoSave), FFileName(fileName) {
  Load();
}

TAppConfig::~TAppConfig() {
  if (FModified) Save();
}

void TAppConfig::Load() {
  FLines.clear();
  FModified = false;
  auto path = PathFromUtf8(FFileName);
  std::error_code ec;
  // A missing file counts as an empty configuration; the first save creates it.
  if (!std::filesystem::exists(path, ec)) return;

  const EAppError unreadable("无法读取配置文件“" + FFileName + "”");
  std::ifstream file(path, std::ios::binary);
  // Opening a directory as a stream can succeed on Linux, hence the separate check.
  if (!file.is_open() || std::filesystem::is_directory(path, ec)) throw unreadable;
  std::string text(std::istreambuf_iterator<char>(file), {});
  if (file.bad()) throw unreadable;
  std::string_view content(text);
  // Left in place, the mark would become part of the first key and that key would not be found.
  if (content.starts_with(Utf8Bom)) content.remove_prefix(Utf8Bom.size());
  FLines = SplitLines(content);
}

void TAppConfig::Save() {
  if (!FModified) return;
  // Written beside the file and renamed over it, so a failed write never leaves half a file.
  // The file may hold the library password: only its owner may read it.
  auto path = PathFromUtf8(FFileName);
  auto temporary = PathFromUtf8(FFileName + ".saving");
  {
    // The inner block closes the stream before the rename, which Windows may refuse for an open
    // file.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    for (const auto& line : FLines) file << line << "\r\n";
    // Pushes buffered text out first, so that a full disk shows in the check below.
    file.flush();
    if (!file) {
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               ec);
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return;
  }
  FModified = false;
}

std::string TAppConfig::DuplicateKeysText() const {
  std::string text;
  std::vector<bool> reported(FLines.size(), false);
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    const auto equals = FLines[i].find('=');
    if (equals == std::string::npos || reported[i]) continue;
    const std::string_view key = std::string_view(FLines[i]).substr(0, equals);
    std::string lines = "第" + std::to_string(i + 1);
    for (std::size_t j = i + 1; j < FLines.size(); ++j) {
      const auto other = FLines[j].find('=');
      if (other == std::string::npos || !SameTextAscii(std::string_view(FLines[j]).substr(0, other), key)) continue;
      reported[j] = true;
      lines += "、" + std::to_string(j + 1);
    }
    if (lines.find("、") == std::string::npos) continue;
    text += (text.empty() ? "" : "；") + std::string("“") + std::string(key) + "”写在" + lines + "行，只有第" +
            std::to_string(i + 1) + "行有效";
  }
  return text.empty() ? text : "配置文件“" + FFileName + "”中有重复的设置：" + text + "。请删掉不要的那一行。";
}

// The key is all text before the first equals sign, blanks included, so "APPDB.PORT =1" does not
// match APPDB.PORT.
int TAppConfig::IndexOfKey(const std::string& key) const {
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    auto equals = FLines[i].find('=');
    if (equals != std::string::npos && SameTextAscii(std::string_view(FLines[i]).substr(0, equals), key))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TAppConfig::GetValue(const std::string& key) const {
  int index = IndexOfKey(key);
  if (index < 0) return "";
  const auto& line = FLines[static_cast<std::size_t>(index)];
  // Cuts at the first equals sign, so a value may hold more of them, as padded Base64 does.
  return line.substr(line.find('=') + 1);
}

// The key must hold no equals sign and the value no line break, or the line reads back differently
// after the next load.
void TAppConfig::SetValue(const std::string& key, const std::string& value) {
  std::string line = key + "=" + value;
  int index = IndexOfKey(key);
  if (index < 0)
    FLines.push_back(line);
  else
    FLines[static_cast<std::size_t>(index)] = line;
  FModified = true;
  if (FAutoSave) Save();
}

// Blank or missing text settings take defaults, while the password is decoded without trimming. A
// port of 70000 or one that is not a number becomes 3306.
void TAppConfig::ReadDBParams(TDBParams& params) const {
  params.Server = TrimmedOr(GetValue("APPDB.SERVER"), DefaultDBServer);
  auto port = TryStrToInt(GetValue("APPDB.PORT"));
  // Values outside the port range are refused rather than wrapped onto another port.
  params.Port = (port && *port >= 0 && *port <= 65535) ? static_cast<std::uint16_t>(*port) : 3306;
  params.Database = TrimmedOr(GetValue("APPDB.NAME"), "software_lib");
  params.User = TrimmedOr(GetValue("APPDB.USER"), "root");
  params.Password = DecodeBase64Lenient(GetValue("APPDB.PASSWORD"));
}

}  // namespace lanqi
