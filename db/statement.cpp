// Statement execution over ECPGdo.
//
// ECPGdo is variadic: each host value is ten arguments (type, address,
// length, array size, offset, then an empty indicator), inputs end with
// ECPGt_EOIT and results with ECPGt_EORT. The count of host values is known
// only per statement, so one call shape is instantiated for every pair of
// counts the program can use and chosen from a table at run time.
#include "db/statement.h"

#include "core/number.h"
#include "db/connection.h"
#include "db/lost_link.h"

#include <ecpgerrno.h>
#include <ecpglib.h>
#include <sqlca.h>

#include <cstdlib>
#include <utility>

namespace db {
namespace {

// Integer results arrive as text and are converted here: the runtime's own
// integer conversion wraps values outside the 32-bit range without a word
// and never returns on a numeral followed by blanks.
constexpr std::size_t kNumeralSize = 64;

struct EcpgHost {
    int type;
    void* address;
    long length;
    long offset;
};

EcpgHost ecpgHost(const HostValue& v, char* numeral) {
    switch (v.kind) {
        case HostKind::Int32:
            if (numeral != nullptr) {
                return {ECPGt_char, numeral, static_cast<long>(kNumeralSize),
                        static_cast<long>(kNumeralSize)};
            }
            return {ECPGt_int, v.address, 1L, static_cast<long>(sizeof(int))};
        case HostKind::Double:
            return {ECPGt_double, v.address, 1L, static_cast<long>(sizeof(double))};
        case HostKind::Text64:
            return {ECPGt_char, v.address, static_cast<long>(core::kFieldSize),
                    static_cast<long>(core::kFieldSize)};
        case HostKind::Text6:
            return {ECPGt_char, v.address, static_cast<long>(kFlagSize),
                    static_cast<long>(kFlagSize)};
    }
    std::abort();  // a host kind without its layout here is a fault of the program itself
}

// The call is built one host value at a time: each step appends that
// value's ten arguments to the pack, then the parameters' terminator, the
// results, and the results' terminator.
template <std::size_t R, class... Args>
void callWithResults(const char* text, const EcpgHost* results, Args... args) {
    if constexpr (R > 0) {
        const EcpgHost& h = *results;
        callWithResults<R - 1>(text, results + 1, args..., h.type, h.address, h.length, 1L,
                               h.offset, static_cast<int>(ECPGt_NO_INDICATOR),
                               static_cast<void*>(nullptr), 0L, 0L, 0L);
    } else {
        ECPGdo(__LINE__, 0, 1, nullptr, false, ECPGst_normal, text, args...,
               static_cast<int>(ECPGt_EORT));
    }
}

template <std::size_t P, std::size_t R, class... Args>
void callWithParams(const char* text, const EcpgHost* params, const EcpgHost* results,
                    Args... args) {
    if constexpr (P > 0) {
        const EcpgHost& h = *params;
        callWithParams<P - 1, R>(text, params + 1, results, args..., h.type, h.address, h.length,
                                 1L, h.offset, static_cast<int>(ECPGt_NO_INDICATOR),
                                 static_cast<void*>(nullptr), 0L, 0L, 0L);
    } else {
        callWithResults<R>(text, results, args..., static_cast<int>(ECPGt_EOIT));
    }
}

using EcpgCall = void (*)(const char*, const EcpgHost*, const EcpgHost*);

template <std::size_t P, std::size_t... R>
constexpr std::array<EcpgCall, sizeof...(R)> callsFor(std::index_sequence<R...>) {
    return {{&callWithParams<P, R>...}};
}

template <std::size_t... P>
constexpr std::array<std::array<EcpgCall, kMaxResults + 1>, sizeof...(P)> callTable(
    std::index_sequence<P...>) {
    return {{callsFor<P>(std::make_index_sequence<kMaxResults + 1>{})...}};
}

constexpr auto kCalls = callTable(std::make_index_sequence<kMaxParams + 1>{});

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The runtime leaves a text of 64 bytes or more without its terminating
// zero. Such a text is cut before the character that would not fit whole.
void terminateText(char* text) {
    if (text[core::kFieldSize - 1] == '\0') return;
    std::size_t end = core::kFieldSize - 1;
    // A UTF-8 character is at most four bytes: at most three to step back.
    for (int step = 0; step < 3 && end > 0 && isContinuationByte(text[end]); ++step) --end;
    if (isContinuationByte(text[end])) end = core::kFieldSize - 1;  // not UTF-8 at all
    text[end] = '\0';
}

void setSqlcode(long code) {
    sqlca_t* status = ECPGget_sqlca();
    if (status != nullptr) status->sqlcode = code;
}

}  // namespace

long executeStatement(const char* text, const HostValue* params, std::size_t paramCount,
                      const HostValue* results, std::size_t resultCount) {
    if (paramCount > kMaxParams || resultCount > kMaxResults) {
        setSqlcode(ECPG_TOO_MANY_ARGUMENTS);
        return sqlcode();
    }
    EcpgHost in[kMaxParams + 1] = {};
    EcpgHost out[kMaxResults + 1] = {};
    char numerals[kMaxResults][kNumeralSize];
    for (std::size_t i = 0; i < paramCount; ++i) in[i] = ecpgHost(params[i], nullptr);
    for (std::size_t i = 0; i < resultCount; ++i) {
        char* numeral = nullptr;
        if (results[i].kind == HostKind::Int32) {
            numeral = numerals[i];
            numeral[kNumeralSize - 1] = '\0';  // stays zero unless the numeral overflows
        } else if (results[i].kind == HostKind::Text64) {
            static_cast<char*>(results[i].address)[core::kFieldSize - 1] = '\0';
        }
        out[i] = ecpgHost(results[i], numeral);
    }

    boundStatementWait();
    kCalls[paramCount][resultCount](text, in, out);
    endStatementWait();

    // A failing call may have written some texts already.
    for (std::size_t i = 0; i < resultCount; ++i) {
        if (results[i].kind == HostKind::Text64)
            terminateText(static_cast<char*>(results[i].address));
    }
    if (sqlcode() != 0) return sqlcode();  // no row delivered: the integers keep their values
    bool allWhole = true;
    for (std::size_t i = 0; i < resultCount; ++i) {
        if (results[i].kind == HostKind::Int32) {
            char* numeral = numerals[i];
            bool fits = numeral[kNumeralSize - 1] == '\0';
            int value = 0;
            if (fits && core::toInt32(numeral, &value)) {
                *static_cast<int*>(results[i].address) = value;
            } else {
                allWhole = false;
            }
        }
    }
    if (!allWhole) setSqlcode(ECPG_INT_FORMAT);
    return sqlcode();
}

}  // namespace db
