// Auction catalogue: item entry, item removal and auction renaming.
//
// Every operation reports its own outcomes and returns to the menu. A read
// that meets the end of the input ends the operation at once: nothing more
// is printed and no further statement is sent.
#include "operations/catalogue.h"

#include <cstdio>

#include "console/input.h"
#include "db/connection.h"
#include "db/listing.h"
#include "db/statement.h"

namespace {

const char* const kNumberRefused = "Neteisingas įvesties formatas. Įveskite skaičių.";
const char* const kNameTooLong = "Pavadinimas per ilgas.";
const char* const kSeparator = "=======================================";

// Item entry and auction renaming list the auctions through the same cursor.
const db::Cursor kAuctionCursor = {
    "declare c_auction cursor for select Aukciono_id , Pavadinimas from zekt4521 . Aukcionas",
    "fetch c_auction",
    "close c_auction",
};

void printHeading(const char* idTitle) {
    std::printf("%-15s %-30s\n", idTitle, "Pavadinimas");
    std::puts(kSeparator);
}

void printListedRow(int id, const char* name) { std::printf("%-15d %-30s\n", id, name); }

}  // namespace

void idetiNaujaDaikta() {
    cleanBuffer();  // the rest of the menu line: the name comes from the next one

    std::fputs("Įveskite Daikto pavadinimą: ", stdout);
    char name[db::kTextSize];
    ReadOutcome got = readRestOfLine(name, sizeof name);
    if (got == ReadOutcome::InputEnded) return;
    cleanBuffer();
    if (got == ReadOutcome::Malformed) {
        std::puts(kNameTooLong);
        return;
    }

    // The price is read back by bid entry as a 32-bit integer, so only
    // prices within that range are taken. A refused entry leaves the rest of
    // its line for the menu.
    std::fputs("Įveskite Pradinę Daikto kainą: ", stdout);
    char priceTyped[kFieldSize];
    got = readToken(priceTyped, sizeof priceTyped);
    if (got == ReadOutcome::InputEnded) return;
    int wholePrice;
    if (!numberEntry(got, priceTyped, &wholePrice)) {
        std::puts(kNumberRefused);
        return;
    }
    const double price = wholePrice;
    cleanBuffer();

    // The prompt stands above the listing, which the operator answers.
    std::fputs("Įveskite Aukciono ID, kuriam priklauso šis Daiktas: ", stdout);
    int listedId = 0;
    char listedName[db::kTextSize] = "";
    db::cursorListing(
        db::Guard::Unguarded, kAuctionCursor, db::params(), db::results(listedId, listedName),
        [] { printHeading("Aukciono ID"); }, [&] { printListedRow(listedId, listedName); });

    char auctionTyped[kFieldSize];
    got = readToken(auctionTyped, sizeof auctionTyped);
    if (got == ReadOutcome::InputEnded) return;
    int auctionId;
    if (!numberEntry(got, auctionTyped, &auctionId)) {
        std::puts(kNumberRefused);
        // The listing looks at none of its outcomes: a refused open or fetch
        // must not leave its aborted transaction to the next operation.
        db::rollbackIfAborted();
        return;
    }
    cleanBuffer();

    // Any failure rolls back, so that an auction the database refuses does
    // not leave an aborted transaction to the operations that follow.
    const char* const failure = "Įvyko klaida įdedant naują Daiktą. SQLCODE=%ld\n";
    db::execute(
        "insert into zekt4521 . Daiktas ( Aukciono_id , Pavadinimas , Kaina ) values ( $1  , $2  , $3  )",
        db::params(auctionId, name, price));
    if (db::sqlcode() != 0) {
        db::errorExit(failure);
        return;
    }
    db::commit();
    if (db::sqlcode() != 0) {
        db::errorExit(failure);
        return;
    }
    std::puts("Naujas Daiktas įvestas sėkmingai.");
}

void pasalintiDaikta() {
    const char* const failure = "Įvyko klaida. SQLCODE=%ld\n";

    std::puts("Daiktai:");
    int listedId = 0;
    char listedName[db::kTextSize] = "";
    const db::Cursor items = {
        "declare c_items cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas",
        "fetch c_items",
        "close c_items",
    };
    if (!db::cursorListing(
            db::Guard::Guarded, items, db::params(), db::results(listedId, listedName),
            [] { printHeading("Daikto ID"); }, [&] { printListedRow(listedId, listedName); })) {
        db::errorExit(failure);
        return;
    }

    std::fputs("Iveskite Daikto ID, kuri norite pasalinti: ", stdout);
    char typed[kFieldSize];
    ReadOutcome got = readToken(typed, sizeof typed);
    if (got == ReadOutcome::InputEnded) return;
    cleanBuffer();
    int itemId;
    if (!numberEntry(got, typed, &itemId)) {
        std::puts(kNumberRefused);
        return;
    }

    int count = 0;
    db::execute("select count ( * ) from zekt4521 . Daiktas where Daikto_id = $1 ",
                db::params(itemId), db::results(count));
    if (db::sqlcode() < 0) {
        db::errorExit(failure);
        return;
    }
    if (count == 0) {
        std::printf("Daiktas su ID %d neegzistuoja.\n", itemId);
        return;
    }

    // The bids go first, so that nothing in the database can refuse the
    // item for still being named by them; one commit ends both.
    db::execute("delete from zekt4521 . Kainos_siulymai where Daikto_id = $1 ", db::params(itemId));
    if (db::sqlcode() < 0) {  // 100: the item had no bids
        db::errorExit(failure);
        return;
    }
    db::execute("delete from zekt4521 . Daiktas where Daikto_id = $1 ", db::params(itemId));
    if (db::sqlcode() < 0) {
        db::errorExit(failure);
        return;
    }
    if (db::sqlcode() != 0) {
        std::printf("Įvyko klaida pašalinant daiktą. SQLCODE=%ld\n", db::sqlcode());
        db::rollback();  // undoes the bid deletion too
        if (db::sqlcode() < 0) db::errorExit(failure);
        return;
    }
    db::commit();
    if (db::sqlcode() < 0) {
        db::errorExit(failure);
        return;
    }
    std::puts("Daiktas ir susiję pasiūlymai pašalinti sėkmingai.");
}

void pakeistiAukcionoPavadinima() {
    const char* const failure = "Įvyko klaida. SQLCODE=%ld\n";

    std::puts("Visi aukcionai:");
    int listedId = 0;
    char listedName[db::kTextSize] = "";
    if (!db::cursorListing(
            db::Guard::Guarded, kAuctionCursor, db::params(), db::results(listedId, listedName),
            [] { printHeading("Aukciono ID"); }, [&] { printListedRow(listedId, listedName); })) {
        db::errorExit(failure);
        return;
    }

    std::fputs("Įveskite Aukciono ID: ", stdout);
    char typed[kFieldSize];
    ReadOutcome got = readToken(typed, sizeof typed);
    if (got == ReadOutcome::InputEnded) return;
    cleanBuffer();  // the new name comes from a fresh line
    int auctionId;
    if (!numberEntry(got, typed, &auctionId)) {
        std::puts(kNumberRefused);
        return;
    }
    std::printf("Aukciono ID: %d\n", auctionId);

    char currentName[db::kTextSize] = "";
    db::execute("select Pavadinimas from zekt4521 . Aukcionas where Aukciono_id = $1 ",
                db::params(auctionId), db::results(currentName));
    if (db::sqlcode() < 0) {
        db::errorExit(failure);
        return;
    }
    if (db::sqlcode() != 0) {
        std::printf("Aukcionas su ID %d neegzistuoja.\n", auctionId);
        return;
    }
    std::printf("Dabartinis pavadinimas: %s\n", currentName);

    std::fputs("Įveskite naują aukciono pavadinimą: ", stdout);
    char newName[db::kTextSize];
    got = readRestOfLine(newName, sizeof newName);
    if (got == ReadOutcome::InputEnded) return;
    cleanBuffer();
    if (got == ReadOutcome::Malformed) {
        std::puts(kNameTooLong);
        return;
    }
    if (!containsOnlyLetters(newName)) {
        std::puts("Neteisingas pavadinimo formatas. Leidžiamos tik raidės.");
        return;
    }

    db::execute("update zekt4521 . Aukcionas set Pavadinimas = $1  where Aukciono_id = $2 ",
                db::params(newName, auctionId));
    if (db::sqlcode() < 0) {
        db::errorExit(failure);
        return;
    }
    if (db::sqlcode() != 0) {  // 100: the auction was gone by then
        std::printf("Įvyko klaida keičiant aukciono pavadinimą. SQLCODE=%ld\n", db::sqlcode());
        return;
    }
    db::commit();
    if (db::sqlcode() != 0) {
        db::errorExit(failure);
        return;
    }
    std::puts("Aukciono pavadinimas sėkmingai pakeistas.");
}
