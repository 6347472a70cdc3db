#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace tavrin {

// A failure that the library does not turn into an error value. It ends the current call;
// only the Python boundary catches it, and there it becomes `InternalFailure`.
class InternalFailure : public std::exception {
 public:
  InternalFailure(std::string message, std::source_location where)
      : message_(std::move(message)), where_(where) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // Where the failure arose, for the diagnostic that the boundary writes.
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::string message_;
  std::source_location where_;
};

[[noreturn]] inline void fail(std::string message,
                              std::source_location where = std::source_location::current()) {
  throw InternalFailure(std::move(message), where);
}

}  // namespace tavrin
