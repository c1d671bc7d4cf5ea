// The statement texts that the operations and aukcionas-admin check both
// send, held against the tests' own catalogue of what the server must
// receive: check proves the program's statements only while they are the
// program's, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "core/statements.h"
#include "tests/support/texts.h"

namespace ts = testing_support;

// A change to a statement has to be made both in core/statements.h and in the tests' catalogue, or
// this test fails. EXPECT_EQ carries on after a mismatch, so one run reports every text that
// differs.
TEST(SharedStatements, AreTheTextsTheServerReceives) {
    EXPECT_EQ(statements::kDeclareUnsoldItems, ts::kDeclareUnsoldItems);
    // The std::string on the right makes this a comparison of contents; two plain character
    // pointers would be compared by address. The cursor's name is part of the text, and a fetch or
    // close works only with the name its declare gave, so the literals here also pin c_daiktai.
    EXPECT_EQ(statements::kFetchUnsoldItems, std::string("fetch c_daiktai"));
    EXPECT_EQ(statements::kCloseUnsoldItems, std::string("close c_daiktai"));
    EXPECT_EQ(statements::kSelectItem, ts::kLookupItem);
    EXPECT_EQ(statements::kDeclareParticipants, ts::kDeclareParticipants);
    EXPECT_EQ(statements::kFetchParticipants, std::string("fetch c_dalyviai"));
    EXPECT_EQ(statements::kCloseParticipants, std::string("close c_dalyviai"));
    EXPECT_EQ(statements::kInsertBid, ts::kInsertBid);
    EXPECT_EQ(statements::kMarkItemSold, ts::kMarkSold);
    EXPECT_EQ(statements::kInsertParticipant, ts::kInsertParticipant);
    EXPECT_EQ(statements::kFindParticipant, ts::kSearch);
    EXPECT_EQ(statements::kDeclareBids, ts::kDeclareReport);
    EXPECT_EQ(statements::kFetchBids, std::string("fetch c_kainos"));
    EXPECT_EQ(statements::kCloseBids, std::string("close c_kainos"));
    EXPECT_EQ(statements::kDeclareAuctions, ts::kDeclareAuctions);
    EXPECT_EQ(statements::kFetchAuctions, ts::kFetchAuction);
    EXPECT_EQ(statements::kCloseAuctions, ts::kCloseAuctions);
    EXPECT_EQ(statements::kInsertItem, ts::kInsertItem);
    EXPECT_EQ(statements::kDeclareItems, ts::kDeclareItems);
    EXPECT_EQ(statements::kFetchItems, ts::kFetchItem);
    // The items' cursor is c_items, distinct from the c_daiktai of the unsold items, so closing
    // one can't close the other.
    EXPECT_EQ(statements::kCloseItems, std::string("close c_items"));
    EXPECT_EQ(statements::kCountItem, ts::kCountItem);
    EXPECT_EQ(statements::kDeleteBidsOfItem, ts::kDeleteBids);
    EXPECT_EQ(statements::kDeleteItem, ts::kDeleteItem);
    EXPECT_EQ(statements::kSelectAuctionName, ts::kLookupAuction);
    EXPECT_EQ(statements::kRenameAuction, ts::kRenameAuction);
}
