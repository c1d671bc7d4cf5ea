// Bid entry's small fixture, with the listings and statement lists that
// its dialogue shows and sends over it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/texts.h"

namespace testing_support::bidding {

// One auction; items 1 and 2 on sale, item 3 already sold; participants 1
// and 2. Identities start at 1 after resetDatabase().
inline void loadFixture() {
    resetDatabase();
    sql("INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Pavasario aukcionas');"
        "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina, Yra_parduotas) VALUES"
        " (1, 'Laikrodis', 1500, false), (1, 'Senas žemėlapis', 300, false), (1, 'Vaza', 80, "
        "true);"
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

// The fixture's listings ("ž" and "ė" take two bytes each).
inline const std::string kFixtureItemRows =
    listedRow(1, "Laikrodis") + listedRow(2, "Senas žemėlapis");
inline const std::string kItemListing = kBidTitle + kItemHeading + kFixtureItemRows;
inline const std::string kLaikrodisSelected = itemChosen("Laikrodis", 1500);
inline const std::string kParticipantListing =
    kParticipantIdHeading + participantIdRow(1) + participantIdRow(2);

// Everything printed up to the winning-bid question, for item 1 of the
// fixture.
inline const std::string kUpToAnswer = kItemListing + kBidItemPrompt + kLaikrodisSelected +
                                       kBidAmountPrompt + kParticipantListing +
                                       kBidParticipantPrompt + kBidAnswerPrompt;

// The two listings over the fixture: two rows each, so three fetches.
inline const std::vector<std::string> kItemListingStatements =
    listingStatements(kDeclareUnsoldItems, "c_daiktai", 2);
inline const std::vector<std::string> kParticipantListingStatements =
    listingStatements(kDeclareParticipants, "c_dalyviai", 2);

}  // namespace testing_support::bidding
