// Participants: registration (menu choice 2), search by name (6) and the
// report of one participant's bids (7).
//
// Every failed statement is answered by its message and a rollback: a
// statement that the server refused leaves the transaction aborted, and a
// report stopped between its open and its close leaves its cursor open;
// either would make the next operation's statements fail. Nothing is lost
// by the rollback, since every operation that writes commits before it
// returns.
#include "operations/participants.h"

#include <cstdio>

#include "console/input.h"
#include "db/connection.h"
#include "db/listing.h"
#include "db/statement.h"

namespace {

constexpr const char* kRegistrationFailed = "Įvyko klaida registruojant naują dalyvį. SQLCODE=%ld\n";

}  // namespace

void uzregistruotiNaujaDalyvi() {
    char vardas[kFieldSize];
    char pavarde[kFieldSize];

    // No discard before the first read: a word typed after the choice on
    // the menu line is the first name.
    std::fputs("Įveskite dalyvio vardą: ", stdout);
    ReadOutcome got = readToken(vardas, sizeof vardas);
    if (got == ReadOutcome::InputEnded) return;
    cleanBuffer();
    if (got != ReadOutcome::Taken || !containsOnlyLetters(vardas)) {
        std::puts("Klaidingas vardo įvedimas.");
        return;
    }

    std::fputs("Įveskite dalyvio pavardę: ", stdout);
    got = readToken(pavarde, sizeof pavarde);
    if (got == ReadOutcome::InputEnded) return;
    cleanBuffer();
    if (got != ReadOutcome::Taken || !containsOnlyLetters(pavarde)) {
        std::puts("Klaidingas pavardės įvedimas.");
        return;
    }

    db::execute("insert into zekt4521 . Dalyvis ( Vardas , Pavarde ) values ( $1  , $2  )",
                db::params(vardas, pavarde));
    // 100 means the database stored no row: as much a failure as an error.
    if (db::sqlcode() != 0) {
        db::errorExit(kRegistrationFailed);
        return;
    }
    // The participant exists only once the commit went through.
    db::commit();
    if (db::sqlcode() != 0) {
        db::errorExit(kRegistrationFailed);
        return;
    }
    std::puts("Naujas dalyvis užregistruotas sėkmingai.");
}

void surastiDalyvi() {
    char vardas[kFieldSize];
    char pavarde[kFieldSize];
    int dalyvioId = 0;

    // A refused name leaves the rest of its line for the menu to read.
    std::fputs("Įveskite dalyvio vardą: ", stdout);
    ReadOutcome got = readShortToken(vardas);
    if (got == ReadOutcome::InputEnded) return;
    if (got != ReadOutcome::Taken || !containsOnlyLetters(vardas)) {
        std::puts("Vardas gali turėti tik raides.");
        return;
    }
    cleanBuffer();

    std::fputs("Įveskite dalyvio pavardę: ", stdout);
    got = readShortToken(pavarde);
    if (got == ReadOutcome::InputEnded) return;
    if (got != ReadOutcome::Taken || !containsOnlyLetters(pavarde)) {
        std::puts("Pavardė gali turėti tik raides.");
        return;
    }
    cleanBuffer();

    db::execute(
        "select Dalyvio_id from zekt4521 . Dalyvis where UPPER ( Vardas ) = UPPER ( $1  ) and UPPER ( Pavarde ) = UPPER ( $2  )",
        db::params(vardas, pavarde), db::results(dalyvioId));
    const long code = db::sqlcode();
    if (code == 0) {
        // The names shown are the ones typed, not the stored ones.
        std::printf("%-15s %-30s %-30s\n", "Dalyvio ID", "Vardas", "Pavardė");
        std::puts("==============================================================");
        std::printf("%-15d %-30s %-30s\n", dalyvioId, vardas, pavarde);
    } else if (code == 100) {
        std::printf("Dalyvis su vardu '%s' ir pavardė '%s' nerastas.\n", vardas, pavarde);
    } else if (code < 0) {
        db::errorExit("Įvyko klaida ieškant dalyvio. SQLCODE=%ld\n");
    } else {
        std::printf("Įvyko klaida ieškant dalyvio. SQLCODE=%ld\n", code);
    }
}

void rodytiDalyvioKainuSiulymus() {
    // Whatever followed the choice on the menu line is no answer to the
    // prompt below.
    cleanBuffer();

    std::fputs("Įveskite dalyvio ID: ", stdout);
    char typed[kFieldSize];
    ReadOutcome got = readToken(typed, sizeof typed);
    if (got == ReadOutcome::InputEnded) return;
    cleanBuffer();
    // One integer is both the cursor's parameter, bound when the cursor is
    // opened, and the receiver of each row's participant ID.
    int dalyvioId;
    if (!numberEntry(got, typed, &dalyvioId)) {
        std::puts("Neteisingas formato dalyvio ID.");
        return;
    }

    char vardas[db::kTextSize];
    char pavarde[db::kTextSize];
    int daiktoId = 0;
    int suma = 0;
    char pavadinimas[db::kTextSize];
    const db::Cursor c_kainos = {
        "declare c_kainos cursor for select D . Dalyvio_id , D . Vardas , D . Pavarde , K . Daikto_id , K . Suma , DT . Pavadinimas from zekt4521 . Dalyvis D join zekt4521 . Kainos_siulymai K on D . Dalyvio_id = K . Dalyvio_id join zekt4521 . Daiktas DT on K . Daikto_id = DT . Daikto_id where D . Dalyvio_id = $1 ",
        "fetch c_kainos",
        "close c_kainos",
    };
    bool listed = db::cursorListing(
        db::Guard::Guarded, c_kainos, db::params(dalyvioId),
        db::results(dalyvioId, vardas, pavarde, daiktoId, suma, pavadinimas),
        [] {
            std::printf("%-15s %-30s %-30s %-15s %-15s %-30s\n", "Dalyvio ID", "Vardas", "Pavardė",
                        "Daikto ID", "Suma", "Pavadinimas");
            std::puts("===============================================================================================================");
        },
        [&] {
            std::printf("%-15d %-30s %-30s %-15d %-15d %-30s\n", dalyvioId, vardas, pavarde,
                        daiktoId, suma, pavadinimas);
        });
    if (!listed) db::errorExit("Įvyko klaida. SQLCODE=%ld\n");
}
