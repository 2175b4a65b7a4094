#pragma once
// Declaring command rows beside their handlers:
//   constexpr Command rows[] = {
//     async<&get_setting, State, Arg<"key", std::string>>("get_setting"),
//     sync<&set_gapless, Arg<"enabled", bool>>("set_gapless"),
//   };
// The parameter list gives the handler's parameters in order: Arg (a required
// JSON argument, passed as T), Opt (optional, passed as std::optional<T>,
// empty when absent or null), State (state::AppState&), AppHandle
// (platform::shell::App&), CallingWindow (platform::shell::Window&).
// A handler returns a value, a Result<T> (its error is the call's error
// text), JsonText, or void (answered as null). Values are serialised with
// their to_json.
#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/handler/arguments.hpp"
#include "commands/handler/command.hpp"
#include "platform/json/read.hpp"
#include "platform/json/text.hpp"

namespace kal::commands::handler {

// A string literal as a template argument.
template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <Key K, class T>
struct Arg {
  using slot = T;
  static constexpr Param param{ParamKind::required, K.view()};
  static Result<T> read(Arguments& args) {
    auto member = args.member(param.key, true);
    if (!member) return fail(std::move(member.error()));
    if constexpr (holds_paths(K.view()))
      if (auto checked = check_path_argument(**member); !checked) return fail(std::move(checked.error()));
    auto value = platform::json::read<T>(**member);
    if (!value) return fail(args.invalid(param.key, value.error()));
    return value;
  }
  static T&& pass(slot& value) { return std::move(value); }
};

template <Key K, class T>
struct Opt {
  using slot = std::optional<T>;
  static constexpr Param param{ParamKind::optional, K.view()};
  static Result<slot> read(Arguments& args) {
    auto member = args.member(param.key, false);
    if (!member) return fail(std::move(member.error()));
    if (*member == nullptr || (*member)->is_null()) return slot();
    if constexpr (holds_paths(K.view()))
      if (auto checked = check_path_argument(**member); !checked) return fail(std::move(checked.error()));
    auto value = platform::json::read<T>(**member);
    if (!value) return fail(args.invalid(param.key, value.error()));
    return slot(std::move(*value));
  }
  static slot&& pass(slot& value) { return std::move(value); }
};

struct State {
  using slot = state::AppState*;
  static constexpr Param param{ParamKind::state, "state"};
  static Result<slot> read(Arguments& args) { return args.state(); }
  static state::AppState& pass(slot value) { return *value; }
};

struct AppHandle {
  using slot = platform::shell::App*;
  static constexpr Param param{ParamKind::app, "app"};
  static Result<slot> read(Arguments& args) { return args.app(); }
  static platform::shell::App& pass(slot value) { return *value; }
};

struct CallingWindow {
  using slot = platform::shell::Window*;
  static constexpr Param param{ParamKind::window, "window"};
  static Result<slot> read(Arguments& args) { return args.window(); }
  static platform::shell::Window& pass(slot value) { return *value; }
};

namespace detail {

template <class T>
inline constexpr bool is_result_v = false;
template <class T>
inline constexpr bool is_result_v<std::expected<T, std::string>> = true;

template <class T>
Result<std::string> serialize(const T& value) {
  if constexpr (std::is_same_v<T, JsonText>) {
    return value.text;
  } else {
    try {
      if constexpr (std::is_same_v<T, platform::json::Json>) {
        return platform::json::dump(value);
      } else {
        platform::json::Json json = value;
        return platform::json::dump(json);
      }
    } catch (const std::exception& e) {
      return fail(platform::json::exception_text(e));
    }
  }
}

template <class R>
Result<std::string> answer(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_result_v<T>) {
    if (!result) return fail(std::move(result.error()));
    if constexpr (std::is_void_v<typename T::value_type>)
      return std::string("null");
    else if constexpr (std::is_same_v<typename T::value_type, JsonText> && !std::is_lvalue_reference_v<R>)
      return std::move(result->text);  // a long list, handed on without a copy
    else
      return serialize(*result);
  } else if constexpr (std::is_same_v<T, JsonText> && !std::is_lvalue_reference_v<R>) {
    return std::move(result.text);
  } else {
    return serialize(result);
  }
}

template <auto Fn, class... P>
Result<std::string> invoke(Arguments& args) {
  static_assert(std::is_invocable_v<decltype(Fn), decltype(P::pass(std::declval<typename P::slot&>()))...>,
                "the handler's parameters do not match the row's parameter list");
  std::tuple<std::optional<typename P::slot>...> slots;
  std::optional<std::string> error;
  // Reads in parameter order; the first failure stops the reading.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>((
        [&] {
          using Read = std::tuple_element_t<I, std::tuple<P...>>;
          auto value = Read::read(args);
          if (!value) {
            error = std::move(value.error());
            return false;
          }
          std::get<I>(slots).emplace(std::move(*value));
          return true;
        }() &&
        ...));
  }(std::index_sequence_for<P...>{});
  if (error) return fail(std::move(*error));
  return std::apply(
      [](auto&... slot) -> Result<std::string> {
        using R = std::invoke_result_t<decltype(Fn), decltype(P::pass(*slot))...>;
        if constexpr (std::is_void_v<R>) {
          std::invoke(Fn, P::pass(*slot)...);
          return std::string("null");
        } else {
          return answer(std::invoke(Fn, P::pass(*slot)...));
        }
      },
      slots);
}

template <class... P>
inline constexpr std::array<Param, sizeof...(P)> params_of{P::param...};

}  // namespace detail

// A row run as its own task on the blocking pool.
template <auto Fn, class... P>
constexpr Command async(std::string_view name) {
  return Command{name, Mode::async, detail::params_of<P...>, &detail::invoke<Fn, P...>};
}

// A row run inside the dispatcher, on the bridge's thread.
template <auto Fn, class... P>
constexpr Command sync(std::string_view name) {
  return Command{name, Mode::sync, detail::params_of<P...>, &detail::invoke<Fn, P...>};
}

// A synchronous row whose body runs on the blocking pool; the answer is sent
// when it is done.
template <auto Fn, class... P>
constexpr Command sync_on_pool(std::string_view name) {
  return Command{name, Mode::sync, detail::params_of<P...>, &detail::invoke<Fn, P...>, true};
}

}  // namespace kal::commands::handler
