// The program's texts, each written once, for building the expected output
// and server logs: the start-up lines, the menu, every operation's prompts,
// messages, headings and lines of equals signs, and every statement as the
// server receives it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// A listing cell: the value left-aligned and filled with blanks to at least
// width bytes (bytes, not letters: a Lithuanian letter takes two); a longer
// value stays whole.
inline std::string padded(const std::string& value, std::size_t width) {
    // The size test comes first because the lengths are unsigned: without it a longer value would
    // make the subtraction wrap to a huge count. padded("7", 15) gives the digit and 14 blanks;
    // "Pavardė", eight bytes, gets 22 blanks at width 30.
    return value.size() >= width ? value : value + std::string(width - value.size(), ' ');
}

// A text written count times over (a Lithuanian letter is two bytes).
inline std::string repeated(const std::string& text, int count) {
    std::string out;
    // A count of zero or below skips the loop and gives an empty string; repeated("ė", 3) gives
    // three letters in six bytes.
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A line of equals signs under a heading.
inline std::string rule(std::size_t length) { return std::string(length, '=') + "\n"; }

// A failure message followed by its SQLCODE.
inline std::string withSqlcode(const std::string& message, long code) {
    // Nothing is put between the two parts, so the message has to bring its own closing blank:
    // "Įvyko klaida. " with -402 becomes "Įvyko klaida. SQLCODE=-402" and a newline.
    return message + "SQLCODE=" + std::to_string(code) + "\n";
}

// ---- Start-up and the menu

inline const std::string kStartLine = "Programa pradeda darba\n";

// Start-up after a successful connection: the greeting has no newline of
// its own; the menu's leading newline ends it.
inline const std::string kConnected = kStartLine +
                                      "CONNECTING TO DATABASE.\n"
                                      "Programa veikia! SQLCODE=0\n"
                                      " Sėkmingai prisijungete prie aukciono!";

// Unlike kConnected this text ends with its own newline, so it stands complete without the menu
// after it.
inline const std::string kConnectionFailed = kStartLine +
                                             "CONNECTING TO DATABASE.\n"
                                             "SQLCODE=-402\n";

// The message alone: kStartLine is not part of it, unlike in the two connection texts, so an
// expected output that has both must join them.
inline const std::string kPasswordFileMissing = "Error opening password file.\n";

// The last line ends in a blank and no newline, so the next text joined to it continues on that
// line: kMenu + kInvalidChoice reads "Pasirinkite veiksmą: Neteisingas pasirinkimas."
inline const std::string kMenu =
    "\n1. Naujas kainos siūlymas\n"
    "2. Užregistruoti naują dalyvį\n"
    "3. Pridėti naują daiktą prie aukciono\n"
    "4. Pašalinti daiktą iš sąrašo\n"
    "5. Pakeisti aukciono pavadinimą\n"
    "6. Surasti dalyvį pagal vardą ir pavardę\n"
    "7. Rodyti visus dalyvio kainų siūlymus.\n"
    "0. Uždaryti programą\n"
    "Pasirinkite veiksmą: ";

inline const std::string kInvalidChoice = "Neteisingas pasirinkimas.\n";

// ---- Listings of one and two columns (bid entry, item entry, removal,
// renaming)

// One line of a two-column listing: the first column 15 bytes wide, the
// second 30, one blank between them.
inline std::string listingLine(const std::string& first, const std::string& second) {
    // The last column is filled too, so a line of short values ends in blanks and measures 15 + 1
    // + 30 = 46 bytes before the newline. A first value longer than 15 bytes pushes the second to
    // the right instead of being cut.
    return padded(first, 15) + " " + padded(second, 30) + "\n";
}
inline std::string listedRow(int id, const std::string& name) {
    return listingLine(std::to_string(id), name);
}

// The length is fixed by itself and not worked out from the columns, whose lines are 46 bytes
// wide; changing a column width does not change it. It already ends in a newline.
inline const std::string kSeparatorLine = rule(39);
// Heading and underline together, so rows from listedRow can be appended directly; an empty
// listing is this text alone.
inline const std::string kItemHeading = listingLine("Daikto ID", "Pavadinimas") + kSeparatorLine;
inline const std::string kAuctionHeading =
    listingLine("Aukciono ID", "Pavadinimas") + kSeparatorLine;
// Built with padded and not listingLine, which would add a blank and 30 more for an empty second
// column. participantIdRow keeps to the same 15 bytes.
inline const std::string kParticipantIdHeading = padded("Dalyvio ID", 15) + "\n" + kSeparatorLine;
inline std::string participantIdRow(int id) { return padded(std::to_string(id), 15) + "\n"; }

// ---- Bid entry (1)

inline const std::string kBidTitle =
    "Naujas kainos siulymas, pagal daikto ID (rodomi tik neparduoti daiktai):\n";
inline const std::string kBidItemPrompt = "Įveskite Daikto ID iš sąrašo: ";
inline std::string itemChosen(const std::string& title, int price) {
    return "Pasirinktas daiktas: " + title + "\nDabartine kaina: " + std::to_string(price) + "\n";
}
inline const std::string kBidAmountPrompt = "Įveskite Sumą: ";
inline const std::string kBidParticipantPrompt = "Įveskite Dalyvio ID: ";
inline const std::string kBidAnswerPrompt = "Ar tai yra laimėtas siūlymas? (Taip/Ne): ";
inline const std::string kSoldLine = "Daiktas pažymėtas kaip parduotas.\n";
inline const std::string kBidEntered = "Naujas kainos siūlymas sėkmingai įvestas.\n";
inline const std::string kBadBidItemId = "Neteisingas formato Daikto ID.\n";
inline const std::string kBadBidAmount = "Neteisingas formato Sumos įvedimas.\n";
inline const std::string kBadBidParticipantId = "Neteisingas formato Dalyvio ID įvedimas.\n";
// The three failure texts of bid entry differ in wording, so an expected output also tells which
// step failed: entering the bid, looking up the item or marking it as sold.
inline std::string bidFailed(long code) {
    return withSqlcode("Įvyko klaida įdedant naują kainos siūlymą. ", code);
}
inline std::string itemLookupFailed(long code) {
    return withSqlcode("Įvyko klaida ieškant daikto. ", code);
}
inline std::string soldMarkFailed(long code) {
    return withSqlcode("Įvyko klaida pažymint daiktą kaip parduotą. ", code);
}

// ---- Registration (2) and search (6)

inline const std::string kFirstNamePrompt = "Įveskite dalyvio vardą: ";
inline const std::string kSurnamePrompt = "Įveskite dalyvio pavardę: ";
inline const std::string kRegistered = "Naujas dalyvis užregistruotas sėkmingai.\n";
inline const std::string kBadFirstName = "Klaidingas vardo įvedimas.\n";
inline const std::string kBadSurname = "Klaidingas pavardės įvedimas.\n";
inline std::string registrationFailed(long code) {
    return withSqlcode("Įvyko klaida registruojant naują dalyvį. ", code);
}

// The search refuses a name in other words than registration does, though both use the same two
// prompts; kBadFirstName and kBadSurname do not fit here.
inline const std::string kSearchBadFirstName = "Vardas gali turėti tik raides.\n";
inline const std::string kSearchBadSurname = "Pavardė gali turėti tik raides.\n";
// The widths count bytes: "Pavardė" is eight of them.
inline const std::string kSearchHeading = padded("Dalyvio ID", 15) + " " + padded("Vardas", 30) +
                                          " " + padded("Pavardė", 30) + "\n" + rule(62);
inline std::string searchFound(int id, const std::string& first, const std::string& surname) {
    // The heading is included, so it must not be joined in front again. kSearch returns only the
    // id, so its result cannot supply the stored spelling of the two names.
    return kSearchHeading + padded(std::to_string(id), 15) + " " + padded(first, 30) + " " +
           padded(surname, 30) + "\n";
}
inline std::string searchNotFound(const std::string& first, const std::string& surname) {
    // No heading comes first here, and the names stand between quotes without any filling.
    return "Dalyvis su vardu '" + first + "' ir pavardė '" + surname + "' nerastas.\n";
}
inline std::string searchFailed(long code) {
    return withSqlcode("Įvyko klaida ieškant dalyvio. ", code);
}

// ---- Item entry (3)

inline const std::string kItemNamePrompt = "Įveskite Daikto pavadinimą: ";
inline const std::string kPricePrompt = "Įveskite Pradinę Daikto kainą: ";
inline const std::string kAuctionPrompt = "Įveskite Aukciono ID, kuriam priklauso šis Daiktas: ";
inline const std::string kItemEntered = "Naujas Daiktas įvestas sėkmingai.\n";
inline const std::string kNumberRefused = "Neteisingas įvesties formatas. Įveskite skaičių.\n";
inline const std::string kNameTooLong = "Pavadinimas per ilgas.\n";
inline std::string itemEntryFailed(long code) {
    return withSqlcode("Įvyko klaida įdedant naują Daiktą. ", code);
}

// ---- Item removal (4), auction renaming (5), the bid report (7)

// The error exit of item removal, auction renaming and the bid report.
inline std::string failed(long code) { return withSqlcode("Įvyko klaida. ", code); }

inline const std::string kRemovalTitle = "Daiktai:\n";
// Written in plain letters, where the other prompts begin with "Įveskite"; the spelling has to
// stay, as a byte comparison would tell the two apart.
inline const std::string kRemovalPrompt = "Iveskite Daikto ID, kuri norite pasalinti: ";
inline const std::string kRemoved = "Daiktas ir susiję pasiūlymai pašalinti sėkmingai.\n";
inline std::string itemMissing(int id) {
    return "Daiktas su ID " + std::to_string(id) + " neegzistuoja.\n";
}
inline std::string removalFailed(long code) {
    return withSqlcode("Įvyko klaida pašalinant daiktą. ", code);
}

inline const std::string kRenamingTitle = "Visi aukcionai:\n";
inline const std::string kAuctionIdPrompt = "Įveskite Aukciono ID: ";
inline const std::string kNewNamePrompt = "Įveskite naują aukciono pavadinimą: ";
inline const std::string kRenamed = "Aukciono pavadinimas sėkmingai pakeistas.\n";
inline const std::string kLettersOnly = "Neteisingas pavadinimo formatas. Leidžiamos tik raidės.\n";
inline std::string chosenAuction(int id, const std::string& current) {
    // The first line is the same as in auctionMissing; the two outcomes part only at the second
    // line.
    return "Aukciono ID: " + std::to_string(id) + "\nDabartinis pavadinimas: " + current + "\n";
}
inline std::string auctionMissing(int id) {
    return "Aukciono ID: " + std::to_string(id) + "\nAukcionas su ID " + std::to_string(id) +
           " neegzistuoja.\n";
}
inline std::string renamingFailed(long code) {
    return withSqlcode("Įvyko klaida keičiant aukciono pavadinimą. ", code);
}

inline const std::string kReportIdPrompt = "Įveskite dalyvio ID: ";
// Not interchangeable with kBadBidParticipantId, which has a capital D and one more word at the
// end.
inline const std::string kBadReportId = "Neteisingas formato dalyvio ID.\n";
inline const std::string kReportHeading = padded("Dalyvio ID", 15) + " " + padded("Vardas", 30) +
                                          " " + padded("Pavardė", 30) + " " +
                                          padded("Daikto ID", 15) + " " + padded("Suma", 15) + " " +
                                          padded("Pavadinimas", 30) + "\n" + rule(111);
inline std::string reportRow(int participant, const std::string& first, const std::string& surname,
                             int item, int amount, const std::string& title) {
    // One row without the heading, so a report is kReportHeading once and then a row per bid. The
    // item id and the amount are both int and stand side by side: swapped arguments would compile
    // and only show in the output.
    return padded(std::to_string(participant), 15) + " " + padded(first, 30) + " " +
           padded(surname, 30) + " " + padded(std::to_string(item), 15) + " " +
           padded(std::to_string(amount), 15) + " " + padded(title, 30) + "\n";
}

// ---- The statements, as the server receives them

inline const std::string kBegin = "begin transaction";

// "is not true" also keeps rows where the mark is null, which "= false" would drop. That matters
// because kInsertItem gives Yra_parduotas no value.
inline const std::string kDeclareUnsoldItems =
    "declare c_daiktai cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas "
    "where Yra_parduotas is not true";
inline const std::string kLookupItem =
    "select Pavadinimas , Kaina from zekt4521 . Daiktas where Daikto_id = $1 ";
inline const std::string kDeclareParticipants =
    "declare c_dalyviai cursor for select Dalyvio_id from zekt4521 . Dalyvis";
// The parameters run participant, item, amount, winner mark; a check of logged values has to
// follow this order.
inline const std::string kInsertBid =
    "insert into zekt4521 . Kainos_siulymai ( Dalyvio_id , Daikto_id , Suma , Yra_laimetojas ) "
    "values ( $1  , $2  , $3  , $4  )";
inline const std::string kMarkSold =
    "update zekt4521 . Daiktas set Yra_parduotas = true where Daikto_id = $1 ";

inline const std::string kInsertParticipant =
    "insert into zekt4521 . Dalyvis ( Vardas , Pavarde ) values ( $1  , $2  )";
// Both sides go through UPPER, so letter case does not matter in the match.
inline const std::string kSearch =
    "select Dalyvio_id from zekt4521 . Dalyvis where UPPER ( Vardas ) = UPPER ( $1  ) and "
    "UPPER ( Pavarde ) = UPPER ( $2  )";
// The pieces join into one string, the lone ", " included. The columns come in the order of
// reportRow's arguments. Both joins are inner, so a participant without bids gives no rows.
inline const std::string kDeclareReport =
    "declare c_kainos cursor for select D . Dalyvio_id , D . Vardas , D . Pavarde , K . Daikto_id "
    ", "
    "K . Suma , DT . Pavadinimas from zekt4521 . Dalyvis D join zekt4521 . Kainos_siulymai K on "
    "D . Dalyvio_id = K . Dalyvio_id join zekt4521 . Daiktas DT on K . Daikto_id = DT . Daikto_id "
    "where D . Dalyvio_id = $1 ";

inline const std::string kDeclareAuctions =
    "declare c_auction cursor for select Aukciono_id , Pavadinimas from zekt4521 . Aukcionas";
inline const std::string kFetchAuction = "fetch c_auction";
inline const std::string kCloseAuctions = "close c_auction";
inline const std::string kInsertItem =
    "insert into zekt4521 . Daiktas ( Aukciono_id , Pavadinimas , Kaina ) "
    "values ( $1  , $2  , $3  )";

// No condition on Yra_parduotas, so sold items are listed as well, unlike in kDeclareUnsoldItems;
// the cursor has another name too.
inline const std::string kDeclareItems =
    "declare c_items cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas";
inline const std::string kFetchItem = "fetch c_items";
// A count gives one row even when the item does not exist, so a missing item shows as 0, whereas
// kLookupAuction finds no row for a missing auction.
inline const std::string kCountItem =
    "select count ( * ) from zekt4521 . Daiktas where Daikto_id = $1 ";
inline const std::string kDeleteBids =
    "delete from zekt4521 . Kainos_siulymai where Daikto_id = $1 ";
inline const std::string kDeleteItem = "delete from zekt4521 . Daiktas where Daikto_id = $1 ";

inline const std::string kLookupAuction =
    "select Pavadinimas from zekt4521 . Aukcionas where Aukciono_id = $1 ";
// The new name is $1 and the id $2, following their places in the statement.
inline const std::string kRenameAuction =
    "update zekt4521 . Aukcionas set Pavadinimas = $1  where Aukciono_id = $2 ";

// A cursor listing of `rows` rows: its declare, a fetch per row and the
// one that finds no more, and its close.
inline std::vector<std::string> listingStatements(const std::string& declare,
                                                  const std::string& cursor, int rows) {
    std::vector<std::string> statements = {declare};
    // The bound is inclusive to give the extra fetch: two rows make three fetches and five
    // statements in all, and an empty listing still has one fetch. The cursor name is not checked
    // against the declare, so the caller must pass the same one, such as "c_items" with
    // kDeclareItems.
    for (int i = 0; i <= rows; ++i) statements.push_back("fetch " + cursor);
    statements.push_back("close " + cursor);
    return statements;
}

// Statement lists joined in order.
inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    // Repeated statements are kept, as a listing's equal fetches each count. A single statement
    // goes in as a list of one, {kBegin}; an empty part adds nothing.
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace testing_support
