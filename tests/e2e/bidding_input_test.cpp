// Bid entry's refused entries, the end of the input at each prompt, and an
// item ID that matches no item.
#include <gtest/gtest.h>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;
using namespace testing_support::bidding;

class BiddingInput : public ::testing::Test {
protected:
    void SetUp() override { loadFixture(); }
};

// Where a dialogue stands at each of the three number prompts: what the
// operator has typed before it, what has been printed up to it, and what
// the server has received by then.
struct PromptStage {
    const char* name;
    std::string typedBefore;
    std::string printedUpTo;
    std::vector<std::string> statementsBefore;
};

const PromptStage kItemStage{"item ID", "1\n", kItemListing + kBidItemPrompt,
                             concat({{kBegin}, kItemListingStatements})};
const PromptStage kAmountStage{
    "amount", "1\n1\n", kItemListing + kBidItemPrompt + kLaikrodisSelected + kBidAmountPrompt,
    concat({{kBegin}, kItemListingStatements, {kLookupItem}})};
const PromptStage kParticipantStage{
    "participant ID", "1\n1\n500\n",
    kItemListing + kBidItemPrompt + kLaikrodisSelected + kBidAmountPrompt + kParticipantListing +
        kBidParticipantPrompt,
    concat({{kBegin}, kItemListingStatements, {kLookupItem}, kParticipantListingStatements})};
const PromptStage kAnswerStage{"answer", "1\n1\n500\n2\n", kUpToAnswer,
                               kParticipantStage.statementsBefore};

// An entry that is not a whole 32-bit number made of digits is refused with
// the prompt's own message; nothing is sent, committed or rolled back, and
// the rest of its line is dropped (the 9 after it never reaches the menu).
TEST_F(BiddingInput, EntryThatIsNoWhole32BitNumberIsRefusedAtEachNumberPrompt) {
    struct Prompt {
        const PromptStage& stage;
        const std::string& refusal;
    };
    const Prompt prompts[] = {{kItemStage, kBadBidItemId},
                              {kAmountStage, kBadBidAmount},
                              {kParticipantStage, kBadBidParticipantId}};
    const std::string entries[] = {
        "12a",
        "-5",
        "+1",
        "1.5",
        "1,5",
        "x",
        "٣",           // a digit, but not an ASCII one
        "2147483648",  // one past the largest 32-bit value
        "99999999999999999999",
        std::string(63, '0') + "1",  // 64 bytes: longer than the field
    };
    for (const Prompt& p : prompts) {
        for (const std::string& entry : entries) {
            loadFixture();
            LogMark mark = markServerLog();
            ProgramRun run = runProgram(p.stage.typedBefore + entry + " 9\n0\n");
            EXPECT_EQ(run.out, session(kConnected, p.stage.printedUpTo + p.refusal))
                << p.stage.name << ": " << entry;
            EXPECT_EQ(statementsSince(mark), p.stage.statementsBefore)
                << p.stage.name << ": " << entry;
            EXPECT_EQ(storedBids(), "") << p.stage.name << ": " << entry;
        }
    }
}

// The input ends while a prompt waits: the operation stops there, prints
// nothing more and sends nothing more, and the program ends.
TEST_F(BiddingInput, EndOfInputAtAnyPromptEndsTheOperationWithNoFurtherStatement) {
    // The stage names where the input ends: what was printed and sent by then.
    const auto endingAt = [](const PromptStage& stage, const std::string& input) {
        return DialogueCase{stage.name, input, stage.printedUpTo, stage.statementsBefore};
    };
    const DialogueCase cases[] = {
        endingAt(kItemStage, "1"),  // even the menu line's end is missing
        endingAt(kItemStage, "1\n \n\n"),
        endingAt(kAmountStage, kAmountStage.typedBefore),
        endingAt(kParticipantStage, kParticipantStage.typedBefore),
        endingAt(kAnswerStage, kAnswerStage.typedBefore),
        endingAt(kAnswerStage, kAnswerStage.typedBefore + "\t\n"),
    };
    for (const DialogueCase& c : cases) {
        loadFixture();
        expectDialogue(c);
        EXPECT_EQ(storedBids(), "") << c.what;
    }
}

// The lookup's no-row outcome is reported with its SQLCODE and rolled back;
// the next bid then runs in a new transaction of its own.
TEST_F(BiddingInput, UnknownItemIdIsReportedWithSqlcode100AndRolledBack) {
    for (const char* id : {"99", "2147483647"}) {
        loadFixture();
        LogMark mark = markServerLog();
        ProgramRun run = runProgram(std::string("1\n") + id + "\n1\n2\n300\n1\nNe\n0\n");
        EXPECT_EQ(run.out,
                  session(kConnected, kItemListing + kBidItemPrompt + itemLookupFailed(100),
                          kItemListing + kBidItemPrompt + itemChosen("Senas žemėlapis", 300) +
                              kBidAmountPrompt + kParticipantListing + kBidParticipantPrompt +
                              kBidAnswerPrompt + kBidEntered))
            << id;
        EXPECT_EQ(statementsSince(mark), concat({{kBegin},
                                                 kItemListingStatements,
                                                 {kLookupItem, "rollback"},
                                                 {kBegin},
                                                 kItemListingStatements,
                                                 {kLookupItem},
                                                 kParticipantListingStatements,
                                                 {kInsertBid, "commit"}}))
            << id;
        EXPECT_EQ(storedBids(), "1|2|300|f") << id;
    }
}

}  // namespace
