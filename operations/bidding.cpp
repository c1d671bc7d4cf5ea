// Bid entry: the operator picks an unsold item, states the amount, the
// participant and whether the bid wins. The bid and, for a winning bid, the
// item's sold mark are committed together or rolled back together.
#include "operations/bidding.h"

#include <cstdio>

#include "console/input.h"
#include "db/connection.h"
#include "db/cursor_listing.h"
#include "db/error_exit.h"
#include "db/statement.h"
#include "operations/toolkit.h"

namespace {

const db::Cursor kUnsoldItemsCursor = {
    "declare c_daiktai cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas "
    "where Yra_parduotas is not true",
    "fetch c_daiktai",
    "close c_daiktai",
};

const db::Cursor kParticipantsCursor = {
    "declare c_dalyviai cursor for select Dalyvio_id from zekt4521 . Dalyvis",
    "fetch c_dalyviai",
    "close c_dalyviai",
};

const char* const kBidFailed = "Įvyko klaida įdedant naują kainos siūlymą. ";

void bidErrorExit() { db::errorExit("%s", kBidFailed); }

// A rollback after a no-row outcome: its own failure still has to reach the
// operator, through the error exit.
void guardedRollback() {
    db::rollback();
    if (db::sqlcode() < 0) bidErrorExit();
}

bool listUnsoldItems() {
    int id = 0;
    char title[kFieldSize] = "";
    return db::cursorListing(
        db::Guard::Guarded, kUnsoldItemsCursor, db::params(), db::results(id, title),
        [] { printIdAndNameHeading("Daikto ID"); }, [&] { printIdAndNameRow(id, title); });
}

bool listParticipants() {
    int id = 0;
    return db::cursorListing(
        db::Guard::Guarded, kParticipantsCursor, db::params(), db::results(id),
        [] { printIdHeading("Dalyvio ID"); }, [&] { printIdRow(id); });
}

}  // namespace

void naujasKainosSiulymas() {
    std::puts("Naujas kainos siulymas, pagal daikto ID (rodomi tik neparduoti daiktai):");
    if (!listUnsoldItems()) {
        bidErrorExit();
        return;
    }
    cleanBuffer();  // what followed the menu choice

    int itemId = 0;
    if (askNumber("Įveskite Daikto ID iš sąrašo: ", "Neteisingas formato Daikto ID.",
                  LineRest::Dropped, &itemId) != Answer::Taken) {
        return;
    }

    char title[kFieldSize] = "";
    int price = 0;
    db::execute("select Pavadinimas , Kaina from zekt4521 . Daiktas where Daikto_id = $1 ",
                db::params(itemId), db::results(title, price));
    if (db::sqlcode() < 0) {
        bidErrorExit();
        return;
    }
    if (db::sqlcode() != 0) {
        db::reportFailure("Įvyko klaida ieškant daikto. ");
        guardedRollback();
        return;
    }
    std::printf("Pasirinktas daiktas: %s\nDabartine kaina: %d\n", title, price);

    int amount = 0;
    if (askNumber("Įveskite Sumą: ", "Neteisingas formato Sumos įvedimas.", LineRest::Dropped,
                  &amount) != Answer::Taken) {
        return;
    }

    if (!listParticipants()) {
        bidErrorExit();
        return;
    }

    int participantId = 0;
    if (askNumber("Įveskite Dalyvio ID: ", "Neteisingas formato Dalyvio ID įvedimas.",
                  LineRest::Dropped, &participantId) != Answer::Taken) {
        return;
    }

    // Only the first byte of the answer counts, however long the word is,
    // and the rest of its line is left for the menu.
    char answer[kFieldSize];
    if (askWord("Ar tai yra laimėtas siūlymas? (Taip/Ne): ", answer) != Answer::Taken) return;
    const char first = answer[0];
    const char mark = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
    const bool winning = mark == 'T';
    char flag[db::kFlagSize];
    std::snprintf(flag, sizeof flag, "%s", winning ? "TRUE" : "FALSE");

    db::execute(
        "insert into zekt4521 . Kainos_siulymai ( Dalyvio_id , Daikto_id , Suma , Yra_laimetojas ) "
        "values ( $1  , $2  , $3  , $4  )",
        db::params(participantId, itemId, amount, flag));
    if (db::sqlcode() < 0) {
        bidErrorExit();
        return;
    }
    if (db::sqlcode() != 0) {
        db::reportFailure("%s", kBidFailed);
        guardedRollback();
        return;
    }

    if (winning) {
        db::execute("update zekt4521 . Daiktas set Yra_parduotas = true where Daikto_id = $1 ",
                    db::params(itemId));
        if (db::sqlcode() != 0) {
            // The bid goes with the failed mark: a winning bid for an item
            // still on sale must not remain.
            db::reportFailure("Įvyko klaida pažymint daiktą kaip parduotą. ");
            db::rollback();
            return;
        }
        std::puts("Daiktas pažymėtas kaip parduotas.");
    }

    db::commit();
    if (db::sqlcode() != 0) {
        bidErrorExit();  // nothing was stored, so no success may be claimed
        return;
    }
    std::puts("Naujas kainos siūlymas sėkmingai įvestas.");
}
