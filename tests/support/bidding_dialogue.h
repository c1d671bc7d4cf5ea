// Bid entry's small fixture, the fixed texts of its dialogue and the
// statements it sends, for building expected output and server logs.
#pragma once

#include <string>
#include <vector>

#include "tests/support/database.h"

namespace testing_support::bidding {

// One auction; items 1 and 2 on sale, item 3 already sold; participants 1
// and 2. Identities start at 1 after resetDatabase().
inline void loadFixture() {
    resetDatabase();
    sql("INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Pavasario aukcionas');"
        "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina, Yra_parduotas) VALUES"
        " (1, 'Laikrodis', 1500, false), (1, 'Senas žemėlapis', 300, false), (1, 'Vaza', 80, true);"
        "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Jonas', 'Jonaitis'), ('Ona', "
        "'Onaite');");
}

// Stored state, as rows() gives it.
inline std::string storedBids() {
    return rows(
        "SELECT Dalyvio_id, Daikto_id, Suma, Yra_laimetojas FROM zekt4521.Kainos_siulymai"
        " ORDER BY Siulymo_id");
}
inline std::string storedItems() {
    return rows(
        "SELECT Daikto_id, Pavadinimas, Kaina, Yra_parduotas FROM zekt4521.Daiktas"
        " ORDER BY Daikto_id");
}
inline const std::string kFixtureItems =
    "1|Laikrodis|1500|f\n"
    "2|Senas žemėlapis|300|f\n"
    "3|Vaza|80|t";

// The dialogue. Columns are filled to 15 and 30 bytes (not letters: "ž" and
// "ė" take two bytes each).
inline const std::string kTitle =
    "Naujas kainos siulymas, pagal daikto ID (rodomi tik neparduoti daiktai):\n";
inline const std::string kItemHeading =
    "Daikto ID       Pavadinimas                   \n"
    "=======================================\n";
inline const std::string kFixtureItemRows =
    "1               Laikrodis                     \n"
    "2               Senas žemėlapis             \n";
inline const std::string kItemListing = kTitle + kItemHeading + kFixtureItemRows;
inline const std::string kItemPrompt = "Įveskite Daikto ID iš sąrašo: ";
inline const std::string kLaikrodisSelected =
    "Pasirinktas daiktas: Laikrodis\nDabartine kaina: 1500\n";
inline const std::string kAmountPrompt = "Įveskite Sumą: ";
inline const std::string kParticipantListing =
    "Dalyvio ID     \n"
    "=======================================\n"
    "1              \n"
    "2              \n";
inline const std::string kParticipantPrompt = "Įveskite Dalyvio ID: ";
inline const std::string kAnswerPrompt = "Ar tai yra laimėtas siūlymas? (Taip/Ne): ";
inline const std::string kSoldLine = "Daiktas pažymėtas kaip parduotas.\n";
inline const std::string kSuccessLine = "Naujas kainos siūlymas sėkmingai įvestas.\n";

inline const std::string kBadItemId = "Neteisingas formato Daikto ID.\n";
inline const std::string kBadAmount = "Neteisingas formato Sumos įvedimas.\n";
inline const std::string kBadParticipantId = "Neteisingas formato Dalyvio ID įvedimas.\n";

inline std::string bidError(long code) {
    return "Įvyko klaida įdedant naują kainos siūlymą. SQLCODE=" + std::to_string(code) + "\n";
}
inline std::string lookupError(long code) {
    return "Įvyko klaida ieškant daikto. SQLCODE=" + std::to_string(code) + "\n";
}
inline std::string soldMarkError(long code) {
    return "Įvyko klaida pažymint daiktą kaip parduotą. SQLCODE=" + std::to_string(code) + "\n";
}

// Everything printed up to the winning-bid question, for item 1 of the
// fixture.
inline const std::string kUpToAnswer = kItemListing + kItemPrompt + kLaikrodisSelected +
                                       kAmountPrompt + kParticipantListing + kParticipantPrompt +
                                       kAnswerPrompt;

// The statements, as the server receives them.
inline const std::string kBegin = "begin transaction";
inline const std::string kDeclareItems =
    "declare c_daiktai cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas "
    "where Yra_parduotas is not true";
inline const std::string kLookup =
    "select Pavadinimas , Kaina from zekt4521 . Daiktas where Daikto_id = $1 ";
inline const std::string kDeclareParticipants =
    "declare c_dalyviai cursor for select Dalyvio_id from zekt4521 . Dalyvis";
inline const std::string kInsert =
    "insert into zekt4521 . Kainos_siulymai ( Dalyvio_id , Daikto_id , Suma , Yra_laimetojas ) "
    "values ( $1  , $2  , $3  , $4  )";
inline const std::string kSoldMark =
    "update zekt4521 . Daiktas set Yra_parduotas = true where Daikto_id = $1 ";

// The two listings over the fixture: two rows each, so three fetches.
inline const std::vector<std::string> kItemListingStatements = {
    kDeclareItems, "fetch c_daiktai", "fetch c_daiktai", "fetch c_daiktai", "close c_daiktai"};
inline const std::vector<std::string> kParticipantListingStatements = {
    kDeclareParticipants, "fetch c_dalyviai", "fetch c_dalyviai", "fetch c_dalyviai",
    "close c_dalyviai"};

inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace testing_support::bidding
