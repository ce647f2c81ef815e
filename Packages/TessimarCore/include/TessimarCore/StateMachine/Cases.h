#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <variant>

// Building blocks of the state machine's enumerations with payloads, which are std::variants of one
// small struct per case.
namespace TessimarCore {

// The name of an enumeration case, usable as a template argument (`PlainCase<"idle">`).
template <std::size_t N>
struct CaseName {
    constexpr CaseName(const char (&text)[N]) { std::copy_n(text, N, value); }
    char value[N];
};

// Base of a case without payload: it equals itself and knows its name.
template <CaseName Name>
struct PlainCase {
    static constexpr const char* name = Name.value;
    bool operator==(const PlainCase&) const = default;
};

template <typename Case, typename Variant>
inline constexpr bool isCaseOf = false;
template <typename Case, typename... Cases>
inline constexpr bool isCaseOf<Case, std::variant<Cases...>> = (std::is_same_v<Case, Cases> || ...);

// True for the case structs of the variant `Variant`.
template <typename Case, typename Variant>
concept CaseOf = isCaseOf<Case, Variant>;

// The case queries of a class that holds one of these variants and offers it as value().
template <typename Holder>
class CaseAccess {
public:
    // Whether the value is one of `Cases`.
    template <typename... Cases>
    bool is() const {
        return (std::holds_alternative<Cases>(holder().value()) || ...);
    }
    // The case's payload, or null when the value is another case.
    template <typename Case>
    const Case* get() const {
        return std::get_if<Case>(&holder().value());
    }

    bool operator==(const CaseAccess&) const = default;

private:
    const Holder& holder() const { return static_cast<const Holder&>(*this); }
};

// One visitor from several lambdas: `std::visit(Overloaded{[](const A&) {...}, [](const auto&) {...}}, v)`.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace TessimarCore
