// The cursor listing: the way every operation prints rows through a cursor,
// from its declare to its close, guarded or not.
#pragma once

#include <cstddef>

#include "db/connection.h"
#include "db/statement.h"

namespace db {

// A cursor's three statements: "declare NAME cursor for QUERY",
// "fetch NAME" and "close NAME".
struct Cursor {
    const char* declare;
    const char* fetch;
    const char* close;
};

// Whether a negative SQLCODE from the listing's statements stops it.
enum class Guard { Guarded, Unguarded };

// Lists the rows of a cursor: opens it, prints the heading, fetches one row
// per fetch statement into the result slots and prints each, then closes
// it. Rows come in the order in which the database returns them.
//
// Guarded: returns false as soon as a statement reports a negative SQLCODE
// (nothing more is printed, sqlcode() tells that statement's outcome), and
// the caller takes its error exit. Unguarded: the heading is printed
// whatever the opening reported, a failed fetch ends the rows like their
// end, the close is always sent, and the result is always true.
template <std::size_t P, std::size_t R, class PrintHeading, class PrintRow>
bool cursorListing(Guard guard, const Cursor& cursor, const Params<P>& params,
                   const Results<R>& row, PrintHeading printHeading, PrintRow printRow) {
    const bool guarded = guard == Guard::Guarded;
    execute(cursor.declare, params);
    if (guarded && sqlcode() < 0) return false;
    printHeading();
    while (sqlcode() == 0) {
        execute(cursor.fetch, row);
        if (guarded && sqlcode() < 0) return false;
        if (sqlcode() == 0) printRow();
    }
    execute(cursor.close);
    return !(guarded && sqlcode() < 0);
}

}  // namespace db
