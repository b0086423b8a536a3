/*
 * Holds either a value or an Error; callers test ok() or the bool conversion before reading
 * value() or error().
 */
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "common/error.h"

namespace lokka {

// The value of an operation that can fail, or its Error.
template <class T>
class [[nodiscard]] Result {
 public:
  // Implicit, so a function returning Result<T> can return a T or an Error directly; the index
  // picks the alternative.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  // On an rvalue Result the value is moved out, as in std::move(result).value().
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  static Result success() { return {}; }

  [[nodiscard]] bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace lokka
