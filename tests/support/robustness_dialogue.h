// The texts that the robustness tests build expected dialogues from: every
// operation's prompts and messages, the rounds of a session whose database
// is gone, and the complete set of statements the program may send.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/catalogue_dialogue.h"
#include "tests/support/participants_dialogue.h"

namespace testing_support::robustness {

inline std::string withSqlcode(const std::string& message, long code) {
    return message + "SQLCODE=" + std::to_string(code) + "\n";
}

// Failure messages, each ending in its SQLCODE.
inline std::string bidFailed(long code) {
    return withSqlcode("Įvyko klaida įdedant naują kainos siūlymą. ", code);
}
inline std::string soldMarkFailed(long code) {
    return withSqlcode("Įvyko klaida pažymint daiktą kaip parduotą. ", code);
}
inline std::string registrationFailed(long code) {
    return withSqlcode("Įvyko klaida registruojant naują dalyvį. ", code);
}
inline std::string itemEntryFailed(long code) {
    return withSqlcode("Įvyko klaida įdedant naują Daiktą. ", code);
}
inline std::string searchFailed(long code) {
    return withSqlcode("Įvyko klaida ieškant dalyvio. ", code);
}
inline std::string removalFailed(long code) {
    return withSqlcode("Įvyko klaida pašalinant daiktą. ", code);
}
inline std::string renamingFailed(long code) {
    return withSqlcode("Įvyko klaida keičiant aukciono pavadinimą. ", code);
}
// The error exit of item removal, auction renaming and the bid report.
inline std::string failed(long code) { return withSqlcode("Įvyko klaida. ", code); }

// Registration (2) and search (6).
inline const std::string kRegistered = "Naujas dalyvis užregistruotas sėkmingai.\n";
inline const std::string kBadFirstName = "Klaidingas vardo įvedimas.\n";
inline const std::string kSearchBadFirstName = "Vardas gali turėti tik raides.\n";
inline std::string searchFound(int id, const std::string& first, const std::string& surname) {
    return padded("Dalyvio ID", 15) + " " + padded("Vardas", 30) + " " + padded("Pavardė", 30) +
           "\n" + std::string(62, '=') + "\n" + padded(std::to_string(id), 15) + " " +
           padded(first, 30) + " " + padded(surname, 30) + "\n";
}

// Item entry (3).
inline const std::string kItemNamePrompt = "Įveskite Daikto pavadinimą: ";
inline const std::string kPricePrompt = "Įveskite Pradinę Daikto kainą: ";
inline const std::string kAuctionPrompt = "Įveskite Aukciono ID, kuriam priklauso šis Daiktas: ";
inline const std::string kItemEntered = "Naujas Daiktas įvestas sėkmingai.\n";

// Item removal (4).
inline const std::string kRemovalTitle = "Daiktai:\n";
inline const std::string kRemovalPrompt = "Iveskite Daikto ID, kuri norite pasalinti: ";
inline const std::string kRemoved = "Daiktas ir susiję pasiūlymai pašalinti sėkmingai.\n";

// Auction renaming (5).
inline const std::string kRenamingTitle = "Visi aukcionai:\n";
inline const std::string kAuctionIdPrompt = "Įveskite Aukciono ID: ";
inline const std::string kNewNamePrompt = "Įveskite naują aukciono pavadinimą: ";
inline const std::string kRenamed = "Aukciono pavadinimas sėkmingai pakeistas.\n";
inline const std::string kLettersOnly = "Neteisingas pavadinimo formatas. Leidžiamos tik raidės.\n";
inline std::string chosenAuction(int id, const std::string& current) {
    return "Aukciono ID: " + std::to_string(id) + "\nDabartinis pavadinimas: " + current + "\n";
}

// The bid report (7).
inline const std::string kReportHeading =
    padded("Dalyvio ID", 15) + " " + padded("Vardas", 30) + " " + padded("Pavardė", 30) + " " +
    padded("Daikto ID", 15) + " " + padded("Suma", 15) + " " + padded("Pavadinimas", 30) + "\n" +
    std::string(111, '=') + "\n";
inline std::string reportRow(int participant, const std::string& first, const std::string& surname,
                             int item, int amount, const std::string& title) {
    return padded(std::to_string(participant), 15) + " " + padded(first, 30) + " " +
           padded(surname, 30) + " " + padded(std::to_string(item), 15) + " " +
           padded(std::to_string(amount), 15) + " " + padded(title, 30) + "\n";
}

// One menu round: what the operator types after the menu, and what the
// program prints for it.
struct Round {
    std::string input;
    std::string output;
};

// Every operation once, in menu order, with the database unreachable: each
// one still asks what it asks before its first statement, then reports that
// statement's SQLCODE in its own words.
inline std::vector<Round> everyChoiceWithoutDatabase(long code) {
    return {
        {"1\n", bidding::kTitle + bidFailed(code)},
        {"2\nPetras\nPetraitis\n", kFirstNamePrompt + kSurnamePrompt + registrationFailed(code)},
        {"3\nLempa\n50\n1\n",
         kItemNamePrompt + kPricePrompt + kAuctionPrompt + kAuctionHeading + itemEntryFailed(code)},
        {"4\n", kRemovalTitle + failed(code)},
        {"5\n", kRenamingTitle + failed(code)},
        {"6\nJonas\nJonaitis\n", kFirstNamePrompt + kSurnamePrompt + searchFailed(code)},
        {"7\n1\n", kIdPrompt + failed(code)},
    };
}

inline std::string inputOf(const std::vector<Round>& rounds) {
    std::string input;
    for (const Round& r : rounds) input += r.input;
    return input;
}

// The output of the rounds, each after the menu that asked for it; the menu
// that follows the last round is not included.
inline std::string outputOf(const std::vector<Round>& rounds) {
    std::string out;
    for (const Round& r : rounds) out += kMenu + r.output;
    return out;
}

// Statements of the operations that the tests follow step by step.
inline const std::string kRegister =
    "insert into zekt4521 . Dalyvis ( Vardas , Pavarde ) values ( $1  , $2  )";
inline const std::string kSearch =
    "select Dalyvio_id from zekt4521 . Dalyvis where UPPER ( Vardas ) = UPPER ( $1  ) and "
    "UPPER ( Pavarde ) = UPPER ( $2  )";
inline const std::string kDeclareReport =
    "declare c_kainos cursor for select D . Dalyvio_id , D . Vardas , D . Pavarde , K . Daikto_id "
    ", "
    "K . Suma , DT . Pavadinimas from zekt4521 . Dalyvis D join zekt4521 . Kainos_siulymai K on "
    "D . Dalyvio_id = K . Dalyvio_id join zekt4521 . Daiktas DT on K . Daikto_id = DT . Daikto_id "
    "where D . Dalyvio_id = $1 ";
inline const std::string kInsertItem =
    "insert into zekt4521 . Daiktas ( Aukciono_id , Pavadinimas , Kaina ) values ( $1  , $2  , $3  "
    ")";
inline const std::string kDeclareAllItems =
    "declare c_items cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas";
inline const std::string kCountItem =
    "select count ( * ) from zekt4521 . Daiktas where Daikto_id = $1 ";
inline const std::string kDeleteBids =
    "delete from zekt4521 . Kainos_siulymai where Daikto_id = $1 ";
inline const std::string kDeleteItem = "delete from zekt4521 . Daiktas where Daikto_id = $1 ";
inline const std::string kLookupAuction =
    "select Pavadinimas from zekt4521 . Aukcionas where Aukciono_id = $1 ";
inline const std::string kRenameAuction =
    "update zekt4521 . Aukcionas set Pavadinimas = $1  where Aukciono_id = $2 ";

// A cursor listing of `rows` rows: its declare, a fetch per row and the
// one that finds no more, and its close.
inline std::vector<std::string> listingStatements(const std::string& declare,
                                                  const std::string& cursor, int rows) {
    std::vector<std::string> statements = {declare};
    for (int i = 0; i <= rows; ++i) statements.push_back("fetch " + cursor);
    statements.push_back("close " + cursor);
    return statements;
}

// Every statement text the program sends, exactly as it sends it. Values
// never appear in them: each one travels as a parameter.
inline const std::set<std::string> kProgramStatements = {
    "begin transaction", "commit",
    "rollback",          bidding::kDeclareItems,
    "fetch c_daiktai",   "close c_daiktai",
    bidding::kLookup,    bidding::kDeclareParticipants,
    "fetch c_dalyviai",  "close c_dalyviai",
    bidding::kInsert,    bidding::kSoldMark,
    kRegister,           kSearch,
    kDeclareReport,      "fetch c_kainos",
    "close c_kainos",    kDeclareAuctions,
    kFetchAuction,       kCloseAuctions,
    kInsertItem,         kDeclareAllItems,
    "fetch c_items",     "close c_items",
    kCountItem,          kDeleteBids,
    kDeleteItem,         kLookupAuction,
    kRenameAuction,
};

// The statements of a list that are not among the program's own texts.
inline std::vector<std::string> foreignStatements(const std::vector<std::string>& statements) {
    std::vector<std::string> foreign;
    for (const std::string& s : statements) {
        if (kProgramStatements.count(s) == 0) foreign.push_back(s);
    }
    return foreign;
}

// A text as an SQL literal: in quotes, each quote doubled. This is also how
// the server's log shows a text among a statement's parameters.
inline std::string quotedLiteral(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

}  // namespace testing_support::robustness
