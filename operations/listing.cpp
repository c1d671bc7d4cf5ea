// The listings of IDs and names that several operations print.
#include "operations/listing.h"

#include <cstdio>

#include "core/fields.h"

void printRule(int length) {
    // A length of zero or less prints just the line break.
    for (int i = 0; i < length; ++i) std::putchar('=');
    std::putchar('\n');
}

long listIdsAndNames(Guard guard, const Cursor& cursor, const char* idTitle) {
    int id = 0;
    char name[core::kFieldSize] = "";
    // Each fetch overwrites id and name through the result slots, and the row printer, holding
    // references to both, prints them before the next fetch.
    return cursorListing(
        guard, cursor, db::params(), db::results(id, name),
        [idTitle] {
            std::printf("%-15s %-30s\n", idTitle, "Pavadinimas");
            printRule(kListingRuleLength);
        },
        [&] { std::printf("%-15d %-30s\n", id, name); });
}

long listIds(const Cursor& cursor, const char* idTitle) {
    int id = 0;
    // Always guarded: after a negative code the cursor may still be open, so the caller must roll
    // back.
    return cursorListing(
        Guard::Guarded, cursor, db::params(), db::results(id),
        [idTitle] {
            std::printf("%-15s\n", idTitle);
            printRule(kListingRuleLength);
        },
        [&] { std::printf("%-15d\n", id); });
}
