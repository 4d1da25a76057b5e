/*
 * Walks the statement once from left to right. Quoted text and comments are copied whole, so
 * colons in them are never looked at; elsewhere a colon followed by a letter or underscore starts
 * a parameter.
 */
#include "library/sql_params.h"

namespace lanqi {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Index just past the quoted text that starts at i (backslash escapes and doubled quotes).
std::size_t SkipQuoted(const std::string& sql, std::size_t i) {
  const char quote = sql[i];
  for (++i; i < sql.size(); ++i) {
    // A backslash hides the character after it, except in backtick names, where it is an ordinary
    // character.
    if (sql[i] == '\\' && quote != '`') {
      ++i;
    } else if (sql[i] == quote) {
      // A doubled quote stays inside the text: 'a''b' is skipped as one piece of six characters.
      // Text without a closing quote runs to the end of the statement.
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return sql.size();
}

std::size_t SkipComment(const std::string& sql, std::size_t i) {
  if (sql[i] == '/') {
    auto end = sql.find("*/", i + 2);
    return end == std::string::npos ? sql.size() : end + 2;
  }
  auto end = sql.find('\n', i);
  return end == std::string::npos ? sql.size() : end + 1;
}

bool CommentStartsAt(const std::string& sql, std::size_t i) {
  if (sql[i] == '#') return true;
  if (i + 1 >= sql.size()) return false;
  if (sql[i] == '/' && sql[i + 1] == '*') return true;
  // Two dashes need a blank, a line end or the end of the statement after them, so 5--3 remains
  // arithmetic.
  return sql[i] == '-' && sql[i + 1] == '-' && (i + 2 == sql.size() || sql[i + 2] == ' ' || sql[i + 2] == '\t' ||
                                                  sql[i + 2] == '\n' || sql[i + 2] == '\r');
}

}  // namespace

TParsedSQL ParseNamedParams(const std::string& sql) {
  TParsedSQL parsed;
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    std::size_t next = i + 1;
    if (c == '\'' || c == '"' || c == '`') {
      next = SkipQuoted(sql, i);
    } else if (CommentStartsAt(sql, i)) {
      next = SkipComment(sql, i);
    } else if (c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1])) {
      next = i + 1;
      while (next < sql.size() && IsNameChar(sql[next])) ++next;
      // Repeated names are listed each time: "a=:x or b=:x" becomes "a=? or b=?" with the names x,
      // x.
      parsed.Names.push_back(sql.substr(i + 1, next - i - 1));
      parsed.Text += '?';
      i = next;
      continue;
    }
    parsed.Text.append(sql, i, next - i);
    i = next;
  }
  return parsed;
}

}  // namespace lanqi
