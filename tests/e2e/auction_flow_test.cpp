// One item's life across the operations: entered with a price, offered and
// sold by bid entry, still listed for removal, removed with its bids.
#include <gtest/gtest.h>

#include "tests/support/catalogue_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;

const std::string kBidTitle =
    "Naujas kainos siulymas, pagal daikto ID (rodomi tik neparduoti daiktai):\n";

TEST(AuctionFlow, AnEnteredItemIsSoldByAWinningBidAndRemovedWithItsBids) {
    resetDatabase();
    sql("INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Pavasario aukcionas');"
        "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Jonas', 'Jonaitis');");

    // The new item gets its ID from the database and is offered unsold, at
    // the price it was entered with.
    ProgramRun run = runProgram("3\nLaikrodis\n1500\n1\n1\n1\n1600\n1\nTaip\n0\n");
    EXPECT_EQ(run.out,
              session(kConnected,
                      "Įveskite Daikto pavadinimą: Įveskite Pradinę Daikto kainą: "
                      "Įveskite Aukciono ID, kuriam priklauso šis Daiktas: " +
                          kAuctionHeading + listedRow(1, "Pavasario aukcionas") +
                          "Naujas Daiktas įvestas sėkmingai.\n",
                      kBidTitle + kItemHeading + listedRow(1, "Laikrodis") +
                          "Įveskite Daikto ID iš sąrašo: "
                          "Pasirinktas daiktas: Laikrodis\nDabartine kaina: 1500\n"
                          "Įveskite Sumą: " +
                          padded("Dalyvio ID", 15) + "\n" + kSeparatorLine + padded("1", 15) +
                          "\n"
                          "Įveskite Dalyvio ID: Ar tai yra laimėtas siūlymas? (Taip/Ne): "
                          "Daiktas pažymėtas kaip parduotas.\n"
                          "Naujas kainos siūlymas sėkmingai įvestas.\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(rows("SELECT Daikto_id, Aukciono_id, Pavadinimas, Kaina, Yra_parduotas"
                   " FROM zekt4521.Daiktas"),
              "1|1|Laikrodis|1500|t");
    EXPECT_EQ(
        rows("SELECT Dalyvio_id, Daikto_id, Suma, Yra_laimetojas FROM zekt4521.Kainos_siulymai"),
        "1|1|1600|t");

    // Sold, it is no longer offered for bids, but removal still lists it;
    // after removal the participant's report has nothing to show.
    run = runProgram("1\nx\n4\n1\n7\n1\n0\n");
    const std::string reportHeading = padded("Dalyvio ID", 15) + " " + padded("Vardas", 30) + " " +
                                      padded("Pavardė", 30) + " " + padded("Daikto ID", 15) + " " +
                                      padded("Suma", 15) + " " + padded("Pavadinimas", 30) + "\n" +
                                      std::string(111, '=') + "\n";
    EXPECT_EQ(run.out, session(kConnected,
                               kBidTitle + kItemHeading + "Įveskite Daikto ID iš sąrašo: " +
                                   "Neteisingas formato Daikto ID.\n",
                               "Daiktai:\n" + kItemHeading + listedRow(1, "Laikrodis") +
                                   "Iveskite Daikto ID, kuri norite pasalinti: "
                                   "Daiktas ir susiję pasiūlymai pašalinti sėkmingai.\n",
                               "Įveskite dalyvio ID: " + reportHeading));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(rows("SELECT count(*) FROM zekt4521.Daiktas"), "0");
    EXPECT_EQ(rows("SELECT count(*) FROM zekt4521.Kainos_siulymai"), "0");
}

}  // namespace
