// Statements with typed parameters and result slots.
//
// A value crosses between the program and the database in one of four host
// kinds, none with a null indicator: a 32-bit integer, a double, a text
// field of 64 bytes (63 of text) and a text field of 6 bytes. Parameters are
// sent as separate values, never inside the statement text, and the text is
// sent exactly as given. Example:
//
//     long code = db::execute(
//         "select Pavadinimas , Kaina from zekt4521 . Daiktas where Daikto_id = $1 ",
//         db::params(itemId), db::results(title, price));
#pragma once

#include <array>
#include <cstddef>

#include "core/fields.h"

namespace db {

constexpr std::size_t kFlagSize = 6;  // "TRUE" or "FALSE" and a zero

enum class HostKind { Int32, Double, Text64, Text6 };

struct HostValue {
    HostKind kind;
    void* address;
};

template <std::size_t N>
struct Params {
    std::array<HostValue, N> values;
};

template <std::size_t N>
struct Results {
    std::array<HostValue, N> values;
};

// Parameters are only read; const_cast only satisfies the runtime's
// untyped interface.
inline HostValue param(const int& v) { return {HostKind::Int32, const_cast<int*>(&v)}; }
inline HostValue param(const double& v) { return {HostKind::Double, const_cast<double*>(&v)}; }
inline HostValue param(const char (&text)[core::kFieldSize]) {
    return {HostKind::Text64, const_cast<char*>(text)};
}
inline HostValue param(const char (&text)[kFlagSize]) {
    return {HostKind::Text6, const_cast<char*>(text)};
}

inline HostValue result(int& v) { return {HostKind::Int32, &v}; }
inline HostValue result(char (&text)[core::kFieldSize]) { return {HostKind::Text64, text}; }

template <class... T>
Params<sizeof...(T)> params(const T&... v) {
    return {{param(v)...}};
}

template <class... T>
Results<sizeof...(T)> results(T&... v) {
    return {{result(v)...}};
}

// Largest statements of the program: the bid insert's four parameters and
// the bid report's six result columns.
constexpr std::size_t kMaxParams = 4;
constexpr std::size_t kMaxResults = 6;

// Runs one statement on the current connection and returns its SQLCODE
// (also left in db::sqlcode()). Result slots are written only when a row is delivered
// (SQLCODE 0). An integer result that is not a plain whole number within the
// 32-bit range reports -204; a text longer than 63 bytes is cut to its
// longest prefix of whole UTF-8 characters that fits.
long executeStatement(const char* text, const HostValue* params, std::size_t paramCount,
                      const HostValue* results, std::size_t resultCount);

template <std::size_t P, std::size_t R>
long execute(const char* text, const Params<P>& p, const Results<R>& r) {
    static_assert(P <= kMaxParams && R <= kMaxResults, "more host values than any statement has");
    return executeStatement(text, p.values.data(), P, r.values.data(), R);
}

template <std::size_t P>
long execute(const char* text, const Params<P>& p) {
    return execute(text, p, Results<0>{});
}

template <std::size_t R>
long execute(const char* text, const Results<R>& r) {
    return execute(text, Params<0>{}, r);
}

inline long execute(const char* text) { return execute(text, Params<0>{}, Results<0>{}); }

}  // namespace db
