// Every statement text the seven operations send, each written once, in
// the order each operation sends them. The operations send these texts,
// and aukcionas-admin check sends the very same ones to prove that they
// run, so that what check judges cannot drift from what the program does.
// Each text goes to the server exactly as it stands here, blanks included;
// every value is a parameter ($n).
#pragma once

namespace statements {

// Bid entry: the unsold items, the chosen one, the participants, the bid
// and, for a winning bid, the item's sold mark.
inline constexpr const char* kDeclareUnsoldItems =
    "declare c_daiktai cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas "
    "where Yra_parduotas is not true";
inline constexpr const char* kFetchUnsoldItems = "fetch c_daiktai";
inline constexpr const char* kCloseUnsoldItems = "close c_daiktai";
inline constexpr const char* kSelectItem =
    "select Pavadinimas , Kaina from zekt4521 . Daiktas where Daikto_id = $1 ";
inline constexpr const char* kDeclareParticipants =
    "declare c_dalyviai cursor for select Dalyvio_id from zekt4521 . Dalyvis";
inline constexpr const char* kFetchParticipants = "fetch c_dalyviai";
inline constexpr const char* kCloseParticipants = "close c_dalyviai";
inline constexpr const char* kInsertBid =
    "insert into zekt4521 . Kainos_siulymai ( Dalyvio_id , Daikto_id , Suma , Yra_laimetojas ) "
    "values ( $1  , $2  , $3  , $4  )";
inline constexpr const char* kMarkItemSold =
    "update zekt4521 . Daiktas set Yra_parduotas = true where Daikto_id = $1 ";

// Participant registration, search and bid report.
inline constexpr const char* kInsertParticipant =
    "insert into zekt4521 . Dalyvis ( Vardas , Pavarde ) values ( $1  , $2  )";
inline constexpr const char* kFindParticipant =
    "select Dalyvio_id from zekt4521 . Dalyvis where UPPER ( Vardas ) = UPPER ( $1  ) and "
    "UPPER ( Pavarde ) = UPPER ( $2  )";
inline constexpr const char* kDeclareBids =
    "declare c_kainos cursor for select D . Dalyvio_id , D . Vardas , D . Pavarde , "
    "K . Daikto_id , K . Suma , DT . Pavadinimas from zekt4521 . Dalyvis D "
    "join zekt4521 . Kainos_siulymai K on D . Dalyvio_id = K . Dalyvio_id "
    "join zekt4521 . Daiktas DT on K . Daikto_id = DT . Daikto_id where D . Dalyvio_id = $1 ";
inline constexpr const char* kFetchBids = "fetch c_kainos";
inline constexpr const char* kCloseBids = "close c_kainos";

// Item entry and auction renaming list the auctions through one cursor.
inline constexpr const char* kDeclareAuctions =
    "declare c_auction cursor for select Aukciono_id , Pavadinimas from zekt4521 . Aukcionas";
inline constexpr const char* kFetchAuctions = "fetch c_auction";
inline constexpr const char* kCloseAuctions = "close c_auction";
inline constexpr const char* kInsertItem =
    "insert into zekt4521 . Daiktas ( Aukciono_id , Pavadinimas , Kaina ) "
    "values ( $1  , $2  , $3  )";

// Item removal: every item, the count of the chosen one, its bids, itself.
inline constexpr const char* kDeclareItems =
    "declare c_items cursor for select Daikto_id , Pavadinimas from zekt4521 . Daiktas";
inline constexpr const char* kFetchItems = "fetch c_items";
inline constexpr const char* kCloseItems = "close c_items";
inline constexpr const char* kCountItem =
    "select count ( * ) from zekt4521 . Daiktas where Daikto_id = $1 ";
inline constexpr const char* kDeleteBidsOfItem =
    "delete from zekt4521 . Kainos_siulymai where Daikto_id = $1 ";
inline constexpr const char* kDeleteItem = "delete from zekt4521 . Daiktas where Daikto_id = $1 ";

// Auction renaming: the auction's name, then the new one.
inline constexpr const char* kSelectAuctionName =
    "select Pavadinimas from zekt4521 . Aukcionas where Aukciono_id = $1 ";
inline constexpr const char* kRenameAuction =
    "update zekt4521 . Aukcionas set Pavadinimas = $1  where Aukciono_id = $2 ";

}  // namespace statements
