// An output stream that hands each line written to it to a function: for reacting to what a
// command prints while it runs.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace lanqi::test {

class TLineStream : public std::ostream {
 public:
  explicit TLineStream(std::function<void(const std::string& line)> onLine) : std::ostream(&FBuffer), FBuffer(std::move(onLine)) {}

 private:
  class TBuffer : public std::streambuf {
   public:
    explicit TBuffer(std::function<void(const std::string&)> onLine) : FOnLine(std::move(onLine)) {}

   protected:
    int_type overflow(int_type c) override {
      if (c == traits_type::eof()) return c;
      if (c == '\n') {
        FOnLine(FLine);
        FLine.clear();
      } else {
        FLine += static_cast<char>(c);
      }
      return c;
    }

   private:
    std::function<void(const std::string&)> FOnLine;
    std::string FLine;
  };
  TBuffer FBuffer;
};

}  // namespace lanqi::test
