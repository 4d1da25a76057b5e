// A call to the database server made by work that can be stopped (a window's work): stopping the
// work cuts the connection's socket, so the call returns at once with an error instead of waiting
// for a silent server; the server rolls back whatever the connection had begun.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>

struct st_mysql;

namespace lanqi {

class TStoppableCall {
 public:
  explicit TStoppableCall(st_mysql* handle);
  TStoppableCall(const TStoppableCall&) = delete;
  TStoppableCall& operator=(const TStoppableCall&) = delete;

 private:
  std::optional<std::stop_callback<std::function<void()>>> FCut;
};

}  // namespace lanqi
