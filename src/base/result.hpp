// Result<T, E>: a value or an error, the return type of every fallible
// operation in the code base. Shaped after std::expected (C++23) so that the
// switch to it, once the toolchain allows, is mechanical.
//
// Thread-safety: a Result is a plain value; the usual rules for values apply.
#pragma once

#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // The self-exclusion comes first so that it short-circuits: for U = Result
  // the constructibility test would otherwise ask whether T can be made from
  // a Result, and a T with a catch-all constructor sends that question back
  // to this very constructor while it is being checked.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result>) && std::is_constructible_v<T, U&&>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  Result(Unexpected<G> error) : v_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return check_value(), std::get<0>(v_); }
  const T& value() const& { return check_value(), std::get<0>(v_); }
  T&& value() && { return check_value(), std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The value, or `fallback` when there is none.
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return has_value() ? std::get<0>(std::move(v_)) : static_cast<T>(std::forward<U>(fallback));
  }

  E& error() & { return check_error(), std::get<1>(v_); }
  const E& error() const& { return check_error(), std::get<1>(v_); }
  E&& error() && { return check_error(), std::get<1>(std::move(v_)); }

 private:
  void check_value() const {
    if (!has_value()) std::abort();
  }
  void check_error() const {
    if (has_value()) std::abort();
  }
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Unexpected<G> error) : error_(std::move(error).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (!has_value()) std::abort();
  }

  E& error() & { return check_error(), *error_; }
  const E& error() const& { return check_error(), *error_; }
  E&& error() && { return check_error(), *std::move(error_); }

 private:
  void check_error() const {
    if (has_value()) std::abort();
  }
  std::optional<E> error_;
};

}  // namespace base

// Returns the error of a failed Result from the enclosing function.
#define MQ_TRY_VOID(expr)                                           \
  do {                                                              \
    auto&& mq_try_result_ = (expr);                                 \
    if (!mq_try_result_) return ::base::unexpected(std::move(mq_try_result_).error()); \
  } while (0)

#define MQ_CONCAT_INNER_(a, b) a##b
#define MQ_CONCAT_(a, b) MQ_CONCAT_INNER_(a, b)

// MQ_TRY(auto x, expr): declares x from the value of expr, or returns its error.
#define MQ_TRY(decl, expr) MQ_TRY_IMPL_(MQ_CONCAT_(mq_try_, __LINE__), decl, expr)
#define MQ_TRY_IMPL_(tmp, decl, expr)                                 \
  auto&& tmp = (expr);                                                \
  if (!tmp) return ::base::unexpected(std::move(tmp).error());        \
  decl = std::move(tmp).value()
