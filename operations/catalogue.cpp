// Auction catalogue: item entry, item removal and auction renaming.
//
// Every operation reports its own outcomes and returns to the menu. A read
// that meets the end of the input ends the operation at once: nothing more
// is printed and no further statement is sent.
#include "operations/catalogue.h"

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

const char* const kNumberRefused = "Neteisingas įvesties formatas. Įveskite skaičių.";
const char* const kNameTooLong = "Pavadinimas per ilgas.";
// The error exit of item removal and auction renaming.
const char* const kFailed = "Įvyko klaida. ";

// Item entry and auction renaming list the auctions through the same cursor.
const Cursor kAuctionsCursor = {
    statements::kDeclareAuctions,
    statements::kFetchAuctions,
    statements::kCloseAuctions,
};

const Cursor kItemsCursor = {
    statements::kDeclareItems,
    statements::kFetchItems,
    statements::kCloseItems,
};

}  // namespace

void idetiNaujaDaikta() {
    cleanBuffer();  // the rest of the menu line: the name comes from the next one

    char name[core::kFieldSize];
    if (askLine("Įveskite Daikto pavadinimą: ", kNameTooLong, name) != Answer::Taken) return;

    // The price is read back by bid entry as a 32-bit integer, so only
    // prices within that range are taken. A refused entry leaves the rest of
    // its line for the menu.
    int wholePrice = 0;
    if (askNumber("Įveskite Pradinę Daikto kainą: ", kNumberRefused, LineRest::LeftOnRefusal,
                  &wholePrice) != Answer::Taken) {
        return;
    }
    const double price = wholePrice;

    // The prompt stands above the listing, which the operator answers.
    std::fputs("Įveskite Aukciono ID, kuriam priklauso šis Daiktas: ", stdout);
    listIdsAndNames(Guard::Unguarded, kAuctionsCursor, "Aukciono ID");

    int auctionId = 0;
    const Answer answer = askNumber(nullptr, kNumberRefused, LineRest::LeftOnRefusal, &auctionId);
    if (answer == Answer::Refused) {
        // The listing looks at none of its outcomes: a refused open or fetch
        // must not leave its aborted transaction to the next operation.
        db::rollbackIfAborted();
    }
    if (answer != Answer::Taken) return;

    // Any failure rolls back, so that an auction the database refuses does
    // not leave an aborted transaction to the operations that follow.
    const char* const failure = "Įvyko klaida įdedant naują Daiktą. ";
    const long code = db::execute(statements::kInsertItem, db::params(auctionId, name, price));
    if (code != 0) return errorExit(failure, code);
    if (commitOrErrorExit(failure)) std::puts("Naujas Daiktas įvestas sėkmingai.");
}

void pasalintiDaikta() {
    std::puts("Daiktai:");
    long code = listIdsAndNames(Guard::Guarded, kItemsCursor, "Daikto ID");
    if (code < 0) return errorExit(kFailed, code);

    int itemId = 0;
    if (askNumber("Iveskite Daikto ID, kuri norite pasalinti: ", kNumberRefused, LineRest::Dropped,
                  &itemId) != Answer::Taken) {
        return;
    }

    int count = 0;
    code = db::execute(statements::kCountItem, db::params(itemId), db::results(count));
    if (code < 0) return errorExit(kFailed, code);
    if (count == 0) {
        std::printf("Daiktas su ID %d neegzistuoja.\n", itemId);
        return;
    }

    // The bids go first, so that nothing in the database can refuse the
    // item for still being named by them; one commit ends both.
    code = db::execute(statements::kDeleteBidsOfItem, db::params(itemId));
    if (code < 0) return errorExit(kFailed, code);  // 100: the item had no bids
    code = db::execute(statements::kDeleteItem, db::params(itemId));
    if (code < 0) return errorExit(kFailed, code);
    // The rollback undoes the bid deletion too.
    if (code != 0)
        return reportFailureAndRollBack("Įvyko klaida pašalinant daiktą. ", code, kFailed);
    if (commitOrErrorExit(kFailed)) std::puts("Daiktas ir susiję pasiūlymai pašalinti sėkmingai.");
}

void pakeistiAukcionoPavadinima() {
    std::puts("Visi aukcionai:");
    long code = listIdsAndNames(Guard::Guarded, kAuctionsCursor, "Aukciono ID");
    if (code < 0) return errorExit(kFailed, code);

    // The new name comes from a fresh line.
    int auctionId = 0;
    if (askNumber("Įveskite Aukciono ID: ", kNumberRefused, LineRest::Dropped, &auctionId) !=
        Answer::Taken) {
        return;
    }
    std::printf("Aukciono ID: %d\n", auctionId);

    char currentName[core::kFieldSize] = "";
    code = db::execute(statements::kSelectAuctionName, db::params(auctionId),
                       db::results(currentName));
    if (code < 0) return errorExit(kFailed, code);
    if (code != 0) {
        std::printf("Aukcionas su ID %d neegzistuoja.\n", auctionId);
        return;
    }
    std::printf("Dabartinis pavadinimas: %s\n", currentName);

    char newName[core::kFieldSize];
    if (askLine("Įveskite naują aukciono pavadinimą: ", kNameTooLong, newName) != Answer::Taken) {
        return;
    }
    if (!containsOnlyLetters(newName)) {
        std::puts("Neteisingas pavadinimo formatas. Leidžiamos tik raidės.");
        return;
    }

    code = db::execute(statements::kRenameAuction, db::params(newName, auctionId));
    if (code < 0) return errorExit(kFailed, code);
    // 100: the auction was gone by then
    if (code != 0) return reportFailure("Įvyko klaida keičiant aukciono pavadinimą. ", code);
    if (commitOrErrorExit(kFailed)) std::puts("Aukciono pavadinimas sėkmingai pakeistas.");
}
