// Bid entry: the operator picks an unsold item, states the amount, the
// participant and whether the bid wins. The bid and, for a winning bid, the
// item's sold mark are committed together or rolled back together.
#include "operations/bidding.h"

#include <cstdio>

#include "console/input.h"
#include "core/fields.h"
#include "core/statements.h"
#include "db/connection.h"
#include "db/statement.h"
#include "operations/failure.h"
#include "operations/listing.h"
#include "operations/prompts.h"

namespace {

const Cursor kUnsoldItemsCursor = {
    statements::kDeclareUnsoldItems,
    statements::kFetchUnsoldItems,
    statements::kCloseUnsoldItems,
};

const Cursor kParticipantsCursor = {
    statements::kDeclareParticipants,
    statements::kFetchParticipants,
    statements::kCloseParticipants,
};

const char* const kBidFailed = "Įvyko klaida įdedant naują kainos siūlymą. ";

// Only the first byte of the answer counts, however long the word is.
bool isWinning(const char (&answer)[core::kFieldSize]) {
    const char first = answer[0];
    return first == 'T' || first == 't';
}

}  // namespace

void naujasKainosSiulymas() {
    std::puts("Naujas kainos siulymas, pagal daikto ID (rodomi tik neparduoti daiktai):");
    long code = listIdsAndNames(Guard::Guarded, kUnsoldItemsCursor, "Daikto ID");
    if (code < 0) return errorExit(kBidFailed, code);
    cleanBuffer();  // what followed the menu choice

    int itemId = 0;
    if (askNumber("Įveskite Daikto ID iš sąrašo: ", "Neteisingas formato Daikto ID.",
                  LineRest::Dropped, &itemId) != Answer::Taken) {
        return;
    }

    char title[core::kFieldSize] = "";
    int price = 0;
    code = db::execute(statements::kSelectItem, db::params(itemId), db::results(title, price));
    if (code < 0) return errorExit(kBidFailed, code);
    if (code != 0)
        return reportFailureAndRollBack("Įvyko klaida ieškant daikto. ", code, kBidFailed);
    std::printf("Pasirinktas daiktas: %s\nDabartine kaina: %d\n", title, price);

    int amount = 0;
    if (askNumber("Įveskite Sumą: ", "Neteisingas formato Sumos įvedimas.", LineRest::Dropped,
                  &amount) != Answer::Taken) {
        return;
    }

    code = listIds(kParticipantsCursor, "Dalyvio ID");
    if (code < 0) return errorExit(kBidFailed, code);

    int participantId = 0;
    if (askNumber("Įveskite Dalyvio ID: ", "Neteisingas formato Dalyvio ID įvedimas.",
                  LineRest::Dropped, &participantId) != Answer::Taken) {
        return;
    }

    // The rest of the answer's line is left for the menu.
    char answer[core::kFieldSize];
    if (askWord("Ar tai yra laimėtas siūlymas? (Taip/Ne): ", answer) != Answer::Taken) return;
    const bool winning = isWinning(answer);
    char flag[db::kFlagSize];
    std::snprintf(flag, sizeof flag, "%s", winning ? "TRUE" : "FALSE");

    code = db::execute(statements::kInsertBid, db::params(participantId, itemId, amount, flag));
    if (code < 0) return errorExit(kBidFailed, code);
    if (code != 0) return reportFailureAndRollBack(kBidFailed, code, kBidFailed);

    if (winning) {
        code = db::execute(statements::kMarkItemSold, db::params(itemId));
        if (code != 0) {
            // The bid goes with the failed mark: a winning bid for an item
            // still on sale must not remain.
            reportFailure("Įvyko klaida pažymint daiktą kaip parduotą. ", code);
            db::rollback();
            return;
        }
        std::puts("Daiktas pažymėtas kaip parduotas.");
    }

    if (commitOrErrorExit(kBidFailed)) std::puts("Naujas kainos siūlymas sėkmingai įvestas.");
}
