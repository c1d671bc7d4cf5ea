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
#include "core/fields.h"
#include "core/statements.h"
#include "db/statement.h"
#include "operations/failure.h"
#include "operations/listing.h"
#include "operations/prompts.h"

namespace {

const char* const kFirstNamePrompt = "Įveskite dalyvio vardą: ";
const char* const kSurnamePrompt = "Įveskite dalyvio pavardę: ";
const char* const kRegistrationFailed = "Įvyko klaida registruojant naują dalyvį. ";

// The search's heading stands over three columns, the report's over six.
constexpr int kSearchRuleLength = 62;
constexpr int kReportRuleLength = 111;

const Cursor kBidsCursor = {
    statements::kDeclareBids,
    statements::kFetchBids,
    statements::kCloseBids,
};

}  // namespace

void uzregistruotiNaujaDalyvi() {
    char vardas[core::kFieldSize];
    char pavarde[core::kFieldSize];

    // No discard before the first read: a word typed after the choice on
    // the menu line is the first name.
    if (askLetters(kFirstNamePrompt, "Klaidingas vardo įvedimas.", WordRead::Whole,
                   LineRest::Dropped, vardas) != Answer::Taken ||
        askLetters(kSurnamePrompt, "Klaidingas pavardės įvedimas.", WordRead::Whole,
                   LineRest::Dropped, pavarde) != Answer::Taken) {
        return;
    }

    const long code = db::execute(statements::kInsertParticipant, db::params(vardas, pavarde));
    // 100 means the database stored no row: as much a failure as an error.
    if (code != 0) return errorExit(kRegistrationFailed, code);
    // The participant exists only once the commit went through.
    if (commitOrErrorExit(kRegistrationFailed)) {
        std::puts("Naujas dalyvis užregistruotas sėkmingai.");
    }
}

void surastiDalyvi() {
    char vardas[core::kFieldSize];
    char pavarde[core::kFieldSize];
    int dalyvioId = 0;

    // A refused name leaves the rest of its line for the menu to read.
    if (askLetters(kFirstNamePrompt, "Vardas gali turėti tik raides.", WordRead::AtMost63,
                   LineRest::LeftOnRefusal, vardas) != Answer::Taken ||
        askLetters(kSurnamePrompt, "Pavardė gali turėti tik raides.", WordRead::AtMost63,
                   LineRest::LeftOnRefusal, pavarde) != Answer::Taken) {
        return;
    }

    const long code = db::execute(statements::kFindParticipant, db::params(vardas, pavarde),
                                  db::results(dalyvioId));
    if (code == 0) {
        // The names shown are the ones typed, not the stored ones.
        std::printf("%-15s %-30s %-30s\n", "Dalyvio ID", "Vardas", "Pavardė");
        printRule(kSearchRuleLength);
        std::printf("%-15d %-30s %-30s\n", dalyvioId, vardas, pavarde);
    } else if (code == 100) {
        std::printf("Dalyvis su vardu '%s' ir pavardė '%s' nerastas.\n", vardas, pavarde);
    } else if (code < 0) {
        errorExit("Įvyko klaida ieškant dalyvio. ", code);
    } else {
        reportFailure("Įvyko klaida ieškant dalyvio. ", code);
    }
}

void rodytiDalyvioKainuSiulymus() {
    // Whatever followed the choice on the menu line is no answer to the
    // prompt below.
    cleanBuffer();

    // One integer is both the cursor's parameter, bound when the cursor is
    // opened, and the receiver of each row's participant ID.
    int dalyvioId = 0;
    if (askNumber("Įveskite dalyvio ID: ", "Neteisingas formato dalyvio ID.", LineRest::Dropped,
                  &dalyvioId) != Answer::Taken) {
        return;
    }

    char vardas[core::kFieldSize];
    char pavarde[core::kFieldSize];
    int daiktoId = 0;
    int suma = 0;
    char pavadinimas[core::kFieldSize];
    const long code = cursorListing(
        Guard::Guarded, kBidsCursor, db::params(dalyvioId),
        db::results(dalyvioId, vardas, pavarde, daiktoId, suma, pavadinimas),
        [] {
            std::printf("%-15s %-30s %-30s %-15s %-15s %-30s\n", "Dalyvio ID", "Vardas", "Pavardė",
                        "Daikto ID", "Suma", "Pavadinimas");
            printRule(kReportRuleLength);
        },
        [&] {
            std::printf("%-15d %-30s %-30s %-15d %-15d %-30s\n", dalyvioId, vardas, pavarde,
                        daiktoId, suma, pavadinimas);
        });
    if (code < 0) errorExit("Įvyko klaida. ", code);
}
