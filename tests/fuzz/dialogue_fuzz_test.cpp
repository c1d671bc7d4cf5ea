// Generated operator sessions against the real server, on the sanitized
// build: a thousand dialogues of valid, malformed and random input, cut
// off anywhere. Every session must end by itself soon after its input does,
// with status 0 and nothing on standard error (where a sanitizer reports),
// and leave the stored rows consistent.
//
// The sessions run side by side in forked workers, each on a cluster of its
// own: the sessions between two loads of the fixture stay together in one
// worker, in order, so every session meets the same stored rows whatever
// the number of workers.
//
// Each run takes a seed of its own, so that runs over days meet sessions
// that no earlier run met; it is printed first, and a failure names it.
// AUCTION_FUZZ_SESSIONS sets the number of sessions, AUCTION_FUZZ_SEED the
// seed, AUCTION_FUZZ_WORKERS the number of workers; a failure names the
// first two, with the failing session's input.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fuzz/fuzz_database.h"
#include "tests/fuzz/fuzz_sessions.h"
#include "tests/fuzz/worker_clusters.h"
#include "tests/support/process.h"
#include "tests/support/program.h"
#include "tests/support/texts.h"

namespace {

using namespace testing_support;
using namespace testing_support::fuzz;

constexpr long kDefaultSessions = 1000;
constexpr int kSessionsPerFixture = 25;  // the fixture is loaded afresh this often
// A session still running this long after its input ended counts as hung.
// The sanitized program's exit took up to 5.1 s on two cores busy with the
// tests beside this one; a program waiting on its input never ends at all,
// and one waiting out its 10 s bound on connecting still counts.
constexpr double kEndLimitSeconds = 8.0;
constexpr double kHardTimeoutSeconds = 30.0;
constexpr int kDetailedFailures = 5;  // in each worker
constexpr long kMostWorkers = 4;

std::uint64_t seedFromEnvironment() {
    const char* text = std::getenv("AUCTION_FUZZ_SEED");
    if (text != nullptr && *text != '\0') return std::strtoull(text, nullptr, 10);
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32U) | device();
}

long sessionsFromEnvironment() {
    const char* text = std::getenv("AUCTION_FUZZ_SESSIONS");
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : kDefaultSessions;
}

// The cores this process may run on (taskset, a container's share), not
// the machine's.
long usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
    return static_cast<long>(std::thread::hardware_concurrency());
}

// As many workers as asked for, or as usable cores up to four; never more
// than there are groups of sessions.
long workersFor(long sessions) {
    const char* text = std::getenv("AUCTION_FUZZ_WORKERS");
    long workers = text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10)
                                                    : std::min<long>(kMostWorkers, usableCores());
    const long groups = (sessions + kSessionsPerFixture - 1) / kSessionsPerFixture;
    return std::max<long>(1, std::min(workers, groups));
}

// The bytes as a C string literal, to paste into a test.
std::string escaped(const std::string& bytes) {
    std::string text = "\"";
    bool afterHex = false;
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        const bool hex = (c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7F;
        // A hex escape swallows every hex digit after it: close the literal
        // and open another.
        if (afterHex && !hex && std::isxdigit(c)) text += "\" \"";
        afterHex = hex;
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '"' || c == '\\') {
            text += '\\';
            text += byte;
        } else if (hex) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        } else {
            text += byte;
        }
    }
    return text + "\"";
}

std::string lastBytes(const std::string& text, std::size_t count) {
    return text.size() <= count ? text : "..." + text.substr(text.size() - count);
}

// Lines that show how far the sessions got into the operations.
const std::vector<std::pair<const char*, std::string>> kMilestones = {
    {"bids stored", kBidEntered},
    {"winning bids", kSoldLine},
    {"participants registered", kRegistered},
    {"items entered", kItemEntered},
    {"items removed", kRemoved},
    {"auctions renamed", kRenamed},
    {"participants found", kSearchHeading},
    {"bid reports", kReportHeading},
    {"statements the server refused", "SQLCODE=-400"},
    {"names too long", kNameTooLong},
    {"invalid choices", kInvalidChoice},
};

struct Figures {
    long sessions = 0;
    long refusedOnly = 0;      // sessions of refused entries only
    long changedDatabase = 0;  // sessions after which the rows differed
    long badInputs = 0;
    long crashes = 0;  // ended by a signal
    long sanitizerReports = 0;
    long otherErrorOutput = 0;  // anything else on standard error
    long wrongStatus = 0;       // ended by itself, but not with status 0
    long hangs = 0;             // not ended within the limit after the input
    long inconsistencies = 0;
    long lostOrHalfWritten = 0;
    double slowestEnd = 0;  // seconds from the input's end to the exit
    std::vector<long> milestones =
        std::vector<long>(kMilestones.size());  // sessions that reached each
};

void printFigures(const char* title, std::uint64_t seed, const Figures& f, double seconds) {
    std::printf(
        "%s (seed %llu): %ld sessions run in %.0f s, %ld bad inputs tried; %ld of refused entries "
        "only, %ld changed the database.\n"
        "  crashes %ld, sanitizer reports %ld, other standard error output %ld, exit status not 0 "
        "%ld, hangs %ld, inconsistencies %ld (rows lost or half-written %ld); slowest end %.3f s "
        "after the input.\n",
        title, static_cast<unsigned long long>(seed), f.sessions, seconds, f.badInputs,
        f.refusedOnly, f.changedDatabase, f.crashes, f.sanitizerReports, f.otherErrorOutput,
        f.wrongStatus, f.hangs, f.inconsistencies, f.lostOrHalfWritten, f.slowestEnd);
    std::printf("  sessions that reached:");
    for (std::size_t i = 0; i < kMilestones.size(); ++i) {
        std::printf("%s %s %ld", i == 0 ? "" : ",", kMilestones[i].first, f.milestones[i]);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void expectNoFaults(const Figures& f) {
    EXPECT_EQ(f.crashes, 0);
    EXPECT_EQ(f.sanitizerReports, 0);
    EXPECT_EQ(f.otherErrorOutput, 0);
    EXPECT_EQ(f.wrongStatus, 0);
    EXPECT_EQ(f.hangs, 0);
    EXPECT_EQ(f.inconsistencies, 0);
}

bool isSanitizerReport(const ProgramRun& run) {
    return run.status == 86 || run.err.find("Sanitizer") != std::string::npos ||
           run.err.find("runtime error:") != std::string::npos;
}

// Runs one session from the database as it stands, checks everything that
// must hold after it, and counts what went wrong.
void runSession(const Session& session, const std::string& label, Figures& f, int& failuresShown,
                std::vector<std::string>& failures) {
    ProgramOptions options;
    options.timeoutSeconds = kHardTimeoutSeconds;

    Snapshot before = takeSnapshot();
    ProgramRun run = runProgram(session.input, options);
    Snapshot after = takeSnapshot();

    ++f.sessions;
    f.badInputs += session.badInputs;
    if (session.refusedOnly) ++f.refusedOnly;
    if (describe(before) != describe(after)) ++f.changedDatabase;
    for (std::size_t i = 0; i < kMilestones.size(); ++i) {
        if (run.out.find(kMilestones[i].second) != std::string::npos) ++f.milestones[i];
    }
    if (!run.timedOut && run.secondsAfterInputEnded > f.slowestEnd) {
        f.slowestEnd = run.secondsAfterInputEnded;
    }

    std::vector<std::string> problems;
    const bool sanitizer = isSanitizerReport(run);
    if (run.timedOut || run.secondsAfterInputEnded >= kEndLimitSeconds) {
        ++f.hangs;
        problems.push_back(run.timedOut
                               ? "killed: still running " + std::to_string(kHardTimeoutSeconds) +
                                     " s after its input"
                               : "ended " + std::to_string(run.secondsAfterInputEnded) +
                                     " s after its input");
    }
    if (sanitizer) {
        ++f.sanitizerReports;
        problems.push_back("a sanitizer report");
    } else if (!run.err.empty()) {
        ++f.otherErrorOutput;
        problems.push_back("output on standard error");
    }
    if (!run.timedOut && run.status == -1) {
        ++f.crashes;
        problems.push_back("ended by a signal");
    } else if (!run.timedOut && run.status != 0 && !sanitizer) {
        ++f.wrongStatus;
        problems.push_back("exit status " + std::to_string(run.status));
    }
    for (const Inconsistency& found : inconsistencies(before, after, session.refusedOnly)) {
        ++f.inconsistencies;
        if (found.fault == Fault::Lost || found.fault == Fault::HalfWritten) ++f.lostOrHalfWritten;
        problems.push_back(std::string("rows ") + faultName(found.fault) + ": " + found.what);
    }
    if (problems.empty()) return;

    std::string summary;
    for (const auto& p : problems) summary += "\n  " + p;
    std::ostringstream failure;
    if (failuresShown++ < kDetailedFailures) {
        failure << label << (session.refusedOnly ? " (refused entries only)" : "") << ":" << summary
                << "\nthe stored rows before it:\n"
                << describe(before) << "input (" << session.input.size() << " bytes):\n"
                << escaped(session.input) << "\nstandard error:\n"
                << run.err << "\nend of standard output:\n"
                << lastBytes(run.out, 3000);
    } else {
        failure << label << ":" << summary;
    }
    failures.push_back(failure.str());
}

void reportFailures(const std::vector<std::string>& failures) {
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// What a worker did, as it goes back to the test through a pipe: the
// figures, then each failure with its length before it.
std::string encode(const Figures& f, const std::vector<std::string>& failures) {
    std::ostringstream out;
    out << f.sessions << ' ' << f.refusedOnly << ' ' << f.changedDatabase << ' ' << f.badInputs
        << ' ' << f.crashes << ' ' << f.sanitizerReports << ' ' << f.otherErrorOutput << ' '
        << f.wrongStatus << ' ' << f.hangs << ' ' << f.inconsistencies << ' ' << f.lostOrHalfWritten
        << ' ' << f.slowestEnd;
    for (long reached : f.milestones) out << ' ' << reached;
    out << ' ' << failures.size();
    for (const std::string& failure : failures) out << ' ' << failure.size() << ' ' << failure;
    return out.str();
}

// Adds a worker's figures to the totals and its failures to the list;
// false when the text is not a whole report.
bool decodeInto(const std::string& text, Figures& total, std::vector<std::string>& failures) {
    std::istringstream in(text);
    Figures f;
    in >> f.sessions >> f.refusedOnly >> f.changedDatabase >> f.badInputs >> f.crashes >>
        f.sanitizerReports >> f.otherErrorOutput >> f.wrongStatus >> f.hangs >> f.inconsistencies >>
        f.lostOrHalfWritten >> f.slowestEnd;
    for (long& reached : f.milestones) in >> reached;
    std::size_t count = 0;
    in >> count;
    if (!in) return false;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        in >> length;
        in.get();  // the blank before the text
        std::string failure(length, '\0');
        in.read(failure.data(), static_cast<std::streamsize>(length));
        if (!in) return false;
        failures.push_back(failure);
    }
    total.sessions += f.sessions;
    total.refusedOnly += f.refusedOnly;
    total.changedDatabase += f.changedDatabase;
    total.badInputs += f.badInputs;
    total.crashes += f.crashes;
    total.sanitizerReports += f.sanitizerReports;
    total.otherErrorOutput += f.otherErrorOutput;
    total.wrongStatus += f.wrongStatus;
    total.hangs += f.hangs;
    total.inconsistencies += f.inconsistencies;
    total.lostOrHalfWritten += f.lostOrHalfWritten;
    total.slowestEnd = std::max(total.slowestEnd, f.slowestEnd);
    for (std::size_t i = 0; i < f.milestones.size(); ++i) total.milestones[i] += f.milestones[i];
    return true;
}

// One worker's share: every session is generated, in order, so that each
// one is the same whatever the number of workers; the worker runs the
// groups of sessions whose number falls to it, each group from a freshly
// loaded fixture.
Figures runShare(std::uint64_t seed, long count, long worker, long workers,
                 std::vector<std::string>& failures) {
    Rng rng{seed};
    Figures figures;
    int failuresShown = 0;
    for (long i = 0; i < count; ++i) {
        Session session = generateSession(rng);
        if ((i / kSessionsPerFixture) % workers != worker) continue;
        if (i % kSessionsPerFixture == 0) loadFixture();
        runSession(session,
                   "session " + std::to_string(i) + " of seed " + std::to_string(seed) +
                       " (to repeat: AUCTION_FUZZ_SEED=" + std::to_string(seed) +
                       " AUCTION_FUZZ_SESSIONS=" + std::to_string(i + 1) + ")",
                   figures, failuresShown, failures);
    }
    return figures;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(GeneratedSessions, EndCleanlyAndLeaveTheRowsConsistent) {
    const std::uint64_t seed = seedFromEnvironment();
    const long count = sessionsFromEnvironment();
    const long workers = workersFor(count);
    std::printf("Generated sessions: %ld of seed %llu (to repeat: AUCTION_FUZZ_SEED=%llu)\n", count,
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    const auto start = std::chrono::steady_clock::now();
    WorkerClusters clusters(AUCTION_FUZZ_CLUSTERS, static_cast<int>(workers));
    ASSERT_TRUE(clusters.started()) << "the workers' clusters did not start";

    struct Running {
        pid_t pid;
        int report;
    };
    std::vector<Running> running;
    std::fflush(stdout);
    for (long w = 0; w < workers; ++w) {
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(channel[0]);
            clusters.useIn(static_cast<std::size_t>(w));
            std::vector<std::string> failures;
            Figures figures = runShare(seed, count, w, workers, failures);
            // A fixture that failed has said so on standard output already.
            if (::testing::Test::HasFailure()) failures.push_back("the worker's fixture failed");
            const std::string report = encode(figures, failures);
            std::size_t written = 0;
            while (written < report.size()) {
                ssize_t put = write(channel[1], report.data() + written, report.size() - written);
                if (put <= 0) break;
                written += static_cast<std::size_t>(put);
            }
            std::fflush(stdout);
            _exit(0);
        }
        close(channel[1]);
        running.push_back({pid, channel[0]});
    }

    Figures figures;
    std::vector<std::string> failures;
    for (std::size_t w = 0; w < running.size(); ++w) {
        const std::string report = readToEnd(running[w].report);
        EXPECT_EQ(waitForExit(running[w].pid), 0) << "worker " << w << " died";
        EXPECT_TRUE(decodeInto(report, figures, failures)) << "worker " << w << " sent no report";
    }
    reportFailures(failures);
    printFigures(("Generated sessions on " + std::to_string(workers) + " clusters").c_str(), seed,
                 figures, secondsSince(start));
    EXPECT_EQ(figures.sessions, count);
    expectNoFaults(figures);
    // The generator's own check: its sessions went through every operation
    // to its end, and refused-only sessions were among them.
    if (count >= 1000) {
        EXPECT_GT(figures.changedDatabase, 0);
        EXPECT_GT(figures.refusedOnly, 0);
        for (std::size_t i = 0; i < kMilestones.size(); ++i) {
            EXPECT_GT(figures.milestones[i], 0) << "no session reached " << kMilestones[i].first;
        }
    }
}

// Every operation, valid and refused entries, CR-LF lines, a NUL, bytes
// that are no UTF-8: cut after every one of its bytes.
constexpr char kRepresentativeBytes[] =
    "9\n"
    "1\n1\n1600\n1\nTaip\n"
    "1\r\n2\r\n310\r\n2\r\nNe\r\n"
    "2\nJonas\nPetraitis\n"
    "2\nJonas2\n"
    "3\nKnyga\n25\n1\n"
    "3\nVaza \xC5\n5\n2\n"
    "4\n2\n"
    "4\n\0"
    "7\n"
    "5\n1\nRudens\n"
    "6\njonas\npetraitis\n"
    "7\n1\n"
    "0\n";
const std::string kRepresentativeSession(kRepresentativeBytes, sizeof kRepresentativeBytes - 1);

TEST(GeneratedSessions, RepresentativeSessionCutAtEveryByte) {
    Figures figures;
    int failuresShown = 0;
    std::vector<std::string> failures;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t cut = 0; cut <= kRepresentativeSession.size(); ++cut) {
        loadFixture();
        Session session{kRepresentativeSession.substr(0, cut), false,
                        cut < kRepresentativeSession.size() ? 1 : 0};
        runSession(session,
                   "the representative session cut after " + std::to_string(cut) + " bytes",
                   figures, failuresShown, failures);
    }
    reportFailures(failures);
    printFigures("Representative session cut at every byte", 0, figures, secondsSince(start));
    expectNoFaults(figures);
    EXPECT_GT(figures.changedDatabase, 0);
}

// The checks themselves: each fault, made directly in the tables, is seen,
// and what the operations may do is not called a fault.
struct MadeChange {
    const char* sql;
    bool refusedOnly;
    std::vector<Fault> expected;  // empty: nothing wrong
};

std::string withoutReferenceChecks(const std::string& statements) {
    return "SET session_replication_role = replica; " + statements +
           "; RESET session_replication_role;";
}

TEST(GeneratedSessionChecks, SeeEveryFaultAndOnlyFaults) {
    const std::vector<MadeChange> changes = {
        {"UPDATE zekt4521.Daiktas SET Kaina = 1 WHERE Daikto_id = 1", false, {Fault::Changed}},
        {"UPDATE zekt4521.Daiktas SET Pavadinimas = 'Laikrodis ' WHERE Daikto_id = 1",
         false,
         {Fault::Changed}},
        {"UPDATE zekt4521.Daiktas SET Aukciono_id = 2 WHERE Daikto_id = 1",
         false,
         {Fault::Changed}},
        {"UPDATE zekt4521.Daiktas SET Yra_parduotas = false WHERE Daikto_id = 3",
         false,
         {Fault::HalfWritten, Fault::Changed}},
        {"INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)"
         " VALUES (1, 2, 5, true)",
         false,
         {Fault::HalfWritten}},
        {"UPDATE zekt4521.Kainos_siulymai SET Suma = 1 WHERE Siulymo_id = 2",
         false,
         {Fault::Changed}},
        {"DELETE FROM zekt4521.Kainos_siulymai WHERE Siulymo_id = 1", false, {Fault::Lost}},
        {"DELETE FROM zekt4521.Daiktas WHERE Daikto_id = 4;"
         " DELETE FROM zekt4521.Aukcionas WHERE Aukciono_id = 3",
         false,
         {Fault::Lost}},
        {"INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Naujas')", false, {Fault::Changed}},
        {"UPDATE zekt4521.Dalyvis SET Vardas = 'JONAS' WHERE Dalyvio_id = 1",
         false,
         {Fault::Changed}},
        // What the operations do, with and without refused entries.
        {"UPDATE zekt4521.Aukcionas SET Pavadinimas = 'Kitas' WHERE Aukciono_id = 1", false, {}},
        {"UPDATE zekt4521.Aukcionas SET Pavadinimas = 'Kitas' WHERE Aukciono_id = 1",
         true,
         {Fault::RefusedWrote}},
        {"INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Ruta', 'Rutaite')", false, {}},
        {"DELETE FROM zekt4521.Kainos_siulymai WHERE Daikto_id = 1;"
         " DELETE FROM zekt4521.Daiktas WHERE Daikto_id = 1",
         false,
         {}},
        {"UPDATE zekt4521.Daiktas SET Yra_parduotas = true WHERE Daikto_id = 2",
         true,
         {Fault::RefusedWrote}},
        {"SELECT 1", true, {}},
    };
    for (const MadeChange& change : changes) {
        loadFixture();
        Snapshot before = takeSnapshot();
        sql(change.sql);
        std::vector<Fault> seen;
        for (const Inconsistency& found :
             inconsistencies(before, takeSnapshot(), change.refusedOnly)) {
            seen.push_back(found.fault);
        }
        EXPECT_EQ(seen, change.expected) << change.sql;
    }
    // Rows that only bypassing the references can leave.
    const std::vector<std::pair<std::string, std::vector<Fault>>> orphans = {
        {"DELETE FROM zekt4521.Daiktas WHERE Daikto_id = 1",
         {Fault::HalfWritten, Fault::HalfWritten}},
        {"DELETE FROM zekt4521.Dalyvis WHERE Dalyvio_id = 3", {Fault::HalfWritten, Fault::Lost}},
    };
    for (const auto& [statement, expected] : orphans) {
        loadFixture();
        Snapshot before = takeSnapshot();
        sql(withoutReferenceChecks(statement));
        std::vector<Fault> seen;
        for (const Inconsistency& found : inconsistencies(before, takeSnapshot(), false)) {
            seen.push_back(found.fault);
        }
        EXPECT_EQ(seen, expected) << statement;
    }
}

}  // namespace
