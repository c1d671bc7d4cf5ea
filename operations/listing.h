// The cursor listing, the way every operation prints rows through a cursor
// from its declare to its close, and the column formats of the listings
// with their lines of equals signs.
#pragma once

#include <cstddef>

#include "db/statement.h"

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
// Guarded: stops as soon as a statement reports a negative SQLCODE and
// returns it (nothing more is printed), and the caller takes its error
// exit; otherwise returns 0. Unguarded: the heading is printed whatever the
// opening reported, a failed fetch ends the rows like their end, the close
// is always sent, and the result is always 0.
template <std::size_t P, std::size_t R, class PrintHeading, class PrintRow>
long cursorListing(Guard guard, const Cursor& cursor, const db::Params<P>& params,
                   const db::Results<R>& row, PrintHeading printHeading, PrintRow printRow) {
    const bool guarded = guard == Guard::Guarded;
    long code = db::execute(cursor.declare, params);
    if (guarded && code < 0) return code;
    printHeading();
    while (code == 0) {
        code = db::execute(cursor.fetch, row);
        if (guarded && code < 0) return code;
        if (code == 0) printRow();
    }
    code = db::execute(cursor.close);
    return guarded && code < 0 ? code : 0;
}

// The line of equals signs under the column titles of a listing of one or
// two columns; the search and the bid report have longer ones.
constexpr int kListingRuleLength = 39;

// A line of `length` equals signs.
void printRule(int length);

// A cursor listing over an ID and a name, 15 and 30 bytes wide, under the
// titles idTitle and "Pavadinimas"; its outcome as cursorListing's.
long listIdsAndNames(Guard guard, const Cursor& cursor, const char* idTitle);

// A cursor listing of one column of IDs, 15 bytes wide, under idTitle.
long listIds(const Cursor& cursor, const char* idTitle);
