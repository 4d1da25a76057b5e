// The configuration file: name=value lines held in memory in their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lanqi {

struct TDBParams {
  std::string Server;
  std::uint16_t Port = 3306;
  std::string Database;
  std::string User;
  std::string Password;
};

// Library server used when the configuration names none.
inline constexpr const char* DefaultDBServer = "127.0.0.1";

class TAppConfig {
 public:
  TAppConfig(const std::string& fileName, bool autoSave);
  // Writes the file when values changed since it was loaded or saved.
  ~TAppConfig();
  TAppConfig(const TAppConfig&) = delete;
  TAppConfig& operator=(const TAppConfig&) = delete;

  // Value of the first line whose key matches without regard to letter case; empty when none.
  std::string GetValue(const std::string& key) const;
  // Replaces the first matching line, or appends one, by key=value.
  void SetValue(const std::string& key, const std::string& value);
  void ReadDBParams(TDBParams& params) const;

  const std::string& FileName() const { return FFileName; }
  // The keys written on more than one line, with their line numbers and the line that counts
  // (the first), as a warning naming the file; empty when every key is written once.
  std::string DuplicateKeysText() const;
  bool Modified() const { return FModified; }

 private:
  // Throws EAppError when the file exists but cannot be read.
  void Load();
  // Failures are swallowed: the values stay modified and are written at the next chance.
  void Save();
  int IndexOfKey(const std::string& key) const;

  std::vector<std::string> FLines;
  bool FModified = false;
  bool FAutoSave = false;
  std::string FFileName;
};

}  // namespace lanqi
