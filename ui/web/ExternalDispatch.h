#pragma once
// The dispatch table behind window.external: method names mapped to typed native handlers. There is
// one table per process, so every page in every browser sees the same object and the same state.
//
// Parameters are 32-bit integers or texts (UTF-8); results are nothing (the page sees undefined), a
// text or a bool. A page's arguments are converted to the declared types as the automation layer
// did: a number or a numeric string for an int (rounded half to even, true is -1, undefined is 0), a
// string or a number for a text (true is "-1", undefined is ""); null or a text that is no number
// for an int is a type mismatch. A missing or extra argument, a failed conversion and a handler that
// throws all become a script exception in the calling page.
//
// UI thread only. Handlers run on the UI thread while the calling page waits; a handler may run a
// nested modal loop (other pages' calls are served meanwhile, and may re-enter the table), but it
// must never wait for a page: the calling page is frozen until the handler returns.
#include "runtime/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace melno::web {

enum class ParamType { Int, Text };
enum class ResultType { None, Text, Bool };

// A value as the page passed it.
struct ScriptValue {
    enum class Kind { Undefined, Null, Boolean, Number, String, Object };
    Kind kind = Kind::Undefined;
    double number = 0;
    std::string text; // a string, or an object's string form

    static ScriptValue Undefined() { return {}; }
    static ScriptValue Null() { return {Kind::Null, 0, {}}; }
    static ScriptValue Boolean(bool value) { return {Kind::Boolean, value ? 1.0 : 0.0, {}}; }
    static ScriptValue Number(double value) { return {Kind::Number, value, {}}; }
    static ScriptValue String(std::string value) { return {Kind::String, 0, std::move(value)}; }
};

using Argument = std::variant<std::int32_t, std::string>;

struct CallResult {
    ResultType type = ResultType::None;
    std::string text;
    bool flag = false;
};

// Thrown by a handler to fail the call with this message as the script exception's.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Conversions of one page value to a declared parameter type; the error is the exception text.
Result<std::int32_t, std::string> ToInt(const ScriptValue& value);
Result<std::string, std::string> ToText(const ScriptValue& value);

class ExternalDispatch {
public:
    using Handler = std::function<CallResult(const std::vector<Argument>&)>;

    static ExternalDispatch& Instance();

    // Adds or replaces a method with its declared types. `handler` gets the converted arguments in
    // order and returns a result of `result`'s type.
    void AddMethod(const std::string& name, std::vector<ParamType> params, ResultType result, Handler handler);

    // The same, with the types taken from a callable's signature: parameters int or std::string
    // (by value or const reference), result void, std::string or bool.
    //   dispatch.Add("VCIMIsLogin", [] { return client.IsLoggedIn(); });
    //   dispatch.Add("VCGetUploadTask", [&](int user) { return BuildUploadListJson(user); });
    template <typename F>
    void Add(const std::string& name, F handler)
    {
        AddTyped(name, std::function(std::move(handler)));
    }

    void Remove(const std::string& name);
    bool Has(const std::string& name) const;
    // The names in the order they were first added: the page's object holds its functions in this
    // order, and a method's dispatch id is its position, from 1.
    std::vector<std::string> Names() const;

    // The declared parameter and result types of a method; nothing when there is no such method.
    struct Signature {
        std::vector<ParamType> params;
        ResultType result = ResultType::None;
    };
    std::optional<Signature> SignatureOf(const std::string& name) const;

    // Converts the page's values and runs the handler. The error is the script exception's text.
    Result<CallResult, std::string> Invoke(const std::string& name, const std::vector<ScriptValue>& values);

private:
    struct Method {
        std::vector<ParamType> params;
        ResultType result = ResultType::None;
        Handler handler;
    };

    template <typename T>
    static constexpr ParamType ParamOf()
    {
        using Plain = std::remove_cvref_t<T>;
        static_assert(std::is_same_v<Plain, int> || std::is_same_v<Plain, std::string>,
                      "window.external parameters are int or std::string");
        return std::is_same_v<Plain, int> ? ParamType::Int : ParamType::Text;
    }

    template <typename T>
    static decltype(auto) ArgumentAs(const Argument& argument)
    {
        if constexpr (std::is_same_v<std::remove_cvref_t<T>, int>)
            return static_cast<int>(std::get<std::int32_t>(argument));
        else
            return std::get<std::string>(argument);
    }

    template <typename R, typename... A>
    void AddTyped(const std::string& name, std::function<R(A...)> fn)
    {
        static_assert(std::is_void_v<R> || std::is_same_v<R, std::string> || std::is_same_v<R, bool>,
                      "window.external results are void, std::string or bool");
        ResultType result = std::is_void_v<R> ? ResultType::None
                            : std::is_same_v<R, bool> ? ResultType::Bool
                                                      : ResultType::Text;
        AddMethod(name, {ParamOf<A>()...}, result, [fn = std::move(fn)](const std::vector<Argument>& args) {
            return Call(fn, args, std::index_sequence_for<A...>{});
        });
    }

    template <typename R, typename... A, std::size_t... I>
    static CallResult Call(const std::function<R(A...)>& fn, const std::vector<Argument>& args,
                           std::index_sequence<I...>)
    {
        CallResult out;
        if constexpr (std::is_void_v<R>) {
            fn(ArgumentAs<A>(args[I])...);
        } else if constexpr (std::is_same_v<R, bool>) {
            out.type = ResultType::Bool;
            out.flag = fn(ArgumentAs<A>(args[I])...);
        } else {
            out.type = ResultType::Text;
            out.text = fn(ArgumentAs<A>(args[I])...);
        }
        return out;
    }

    std::map<std::string, Method> m_methods;
    std::vector<std::string> m_order;
};

} // namespace melno::web
